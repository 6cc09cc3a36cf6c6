#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace wendra::cli {

// The console's output: lines that stay, and on a terminal one live status line below them that
// is redrawn in place ("\r", the text cut to the terminal's width, then clear to the line's end).
// Used on the front end's thread only.
class CConsoleScreen {
public:
    // `width` answers the terminal's columns (0: unknown); only used when `terminal` is true.
    CConsoleScreen(std::ostream& out, std::ostream& err, bool terminal,
                   std::function<std::size_t()> width = {});

    bool IsTerminal() const { return terminal_; }

    // Replaces the live line (terminal only; elsewhere nothing happens).
    void SetStatus(std::string_view text);
    // Removes the live line so that other output starts at the beginning of an empty line.
    void ClearStatus();
    // A line that stays, above the live line, which is drawn again afterwards.
    void PrintLine(std::string_view text);
    void PrintError(std::string_view text);
    // The streams for a caller that writes itself; call ClearStatus first.
    std::ostream& Out() { return out_; }
    std::ostream& Err() { return err_; }

    // The text cut to at most `columns` characters (UTF-8 aware; 0 leaves it whole).
    static std::string Fit(std::string_view text, std::size_t columns);
    // The columns of the terminal on the descriptor, 0 when unknown.
    static std::size_t TerminalWidth(int fd);

private:
    void Draw();

    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    std::function<std::size_t()> width_;
    std::string status_;
    bool shown_ = false;
};

}  // namespace wendra::cli
