#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace wendra::cli {

// The console's output: lines that stay on standard output (the results), problems on standard
// error, and on a terminal one live status line that is redrawn in place ("\r", the text fitted
// to the terminal's width, then clear to the line's end). Questions and prompts go to the terminal
// as well, or to standard error when there is none. Used on the front end's thread only.
class CConsoleScreen {
public:
    // Makes the live line's text for a number of columns (0: unknown, no limit).
    using Composer = std::function<std::string(std::size_t columns)>;

    // Where the live line and the questions go, and which of the other streams show on it.
    struct Terminal {
        std::ostream* stream = nullptr;  // nullptr: no terminal
        bool showsOut = false;           // standard output is that terminal
        bool showsErr = false;           // standard error is that terminal
    };

    // `width` answers the terminal's columns (0: unknown).
    CConsoleScreen(std::ostream& out, std::ostream& err, Terminal terminal,
                   std::function<std::size_t()> width = {});
    // The output stream is the terminal when `terminal` is true.
    CConsoleScreen(std::ostream& out, std::ostream& err, bool terminal,
                   std::function<std::size_t()> width = {});

    // True when there is a terminal for the live line.
    bool IsTerminal() const { return terminal_.stream != nullptr; }
    // True when standard output is that terminal (then it gets no line per step).
    bool OutIsTerminal() const { return terminal_.showsOut; }

    // Replaces the live line (terminal only; elsewhere nothing happens).
    void SetStatus(std::string_view text);
    void SetStatus(Composer compose);
    // Draws the live line again for the terminal's current width (after a resize). A line wider
    // than the new width has been wrapped over several rows by a terminal that re-wraps: those
    // rows are cleared first.
    void Redraw();
    // Removes the live line so that other output starts at the beginning of an empty line.
    void ClearStatus();
    // Leaves the live line on the terminal as a line of its own.
    void KeepStatus();
    // A line that stays, above the live line, which is drawn again afterwards.
    void PrintLine(std::string_view text);
    void PrintError(std::string_view text);
    // The streams for a caller that writes itself; call ClearStatus first.
    std::ostream& Out() { return out_; }
    std::ostream& Err() { return err_; }
    // Where questions and prompts go: the terminal, else standard error.
    std::ostream& Prompt() { return terminal_.stream != nullptr ? *terminal_.stream : err_; }

    // The text cut to at most `columns` display columns (0 leaves it whole).
    static std::string Fit(std::string_view text, std::size_t columns);
    // The columns of the terminal on the descriptor, 0 when unknown.
    static std::size_t TerminalWidth(int fd);

private:
    void Draw(bool always);
    std::size_t Columns() const;

    std::ostream& out_;
    std::ostream& err_;
    Terminal terminal_;
    std::function<std::size_t()> width_;
    Composer compose_;
    std::string drawn_;           // the text on the live line
    std::size_t drawnWidth_ = 0;  // its display columns
    bool shown_ = false;
};

}  // namespace wendra::cli
