/*
 * Keeps one live status line on a terminal and lets lasting lines pass above it. SetStatus stores
 * a composer, and Draw asks it for text fitted to the width less one column. Draw writes that text
 * after a carriage return and clears to the line's end, and it writes nothing when the same text
 * is already shown. PrintLine and PrintError clear and redraw the live line only when their stream
 * shows on the terminal. Redraw moves up over the rows that a wider old line was wrapped into
 * before it draws again.
 */
#include "cli/ConsoleScreen.h"

#include <sys/ioctl.h>

#include <ostream>

#include "frontend/DisplayWidth.h"

namespace wendra::cli {

using frontend::CDisplayWidth;

CConsoleScreen::CConsoleScreen(std::ostream& out, std::ostream& err, Terminal terminal,
                               std::function<std::size_t()> width)
    : out_(out), err_(err), terminal_(terminal), width_(std::move(width)) {}

CConsoleScreen::CConsoleScreen(std::ostream& out, std::ostream& err, bool terminal,
                               std::function<std::size_t()> width)
    : CConsoleScreen(out, err, Terminal{terminal ? &out : nullptr, terminal, terminal}, std::move(width)) {}

std::string CConsoleScreen::Fit(std::string_view text, std::size_t columns) {
    // A width of 0 means unknown, and the text is returned whole.
    if (columns == 0) return std::string(text);
    return CDisplayWidth::Cut(text, columns);
}

std::size_t CConsoleScreen::TerminalWidth(int fd) {
    winsize size{};
    // When the descriptor is not a terminal or the query fails, the width is 0 and lines are not
    // cut.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::size_t CConsoleScreen::Columns() const {
    // Example: 80 columns give 79. A width of 1 or 0 gives 0, which leaves the text uncut.
    const std::size_t columns = width_ ? width_() : 0;
    // One column stays free: a line that fills the terminal exactly would wrap on some terminals.
    return columns > 1 ? columns - 1 : 0;
}

void CConsoleScreen::Draw(bool always) {
    if (!compose_) return;
    const std::size_t columns = Columns();
    std::string text = Fit(compose_(columns), columns);
    // An unforced draw with unchanged text writes nothing, so frequent updates do not rewrite the
    // line. PrintLine, PrintError and Redraw force the draw because they erased the line first.
    if (!always && shown_ && text == drawn_) return;
    *terminal_.stream << '\r' << text << "\x1b[K" << std::flush;
    drawnWidth_ = CDisplayWidth::Of(text);
    drawn_ = std::move(text);
    shown_ = true;
}

void CConsoleScreen::SetStatus(std::string_view text) {
    SetStatus([text = std::string(text)](std::size_t) { return text; });
}

void CConsoleScreen::SetStatus(Composer compose) {
    if (!IsTerminal()) return;
    compose_ = std::move(compose);
    Draw(false);
}

void CConsoleScreen::Redraw() {
    if (!IsTerminal() || !shown_) return;
    const std::size_t columns = width_ ? width_() : 0;
    std::ostream& terminal = *terminal_.stream;
    terminal << '\r';
    if (columns != 0 && drawnWidth_ > columns) {
        const std::size_t rowsAbove = (drawnWidth_ - 1) / columns;
        terminal << "\x1b[" << rowsAbove << 'A';
    }
    // Clears from the cursor to the end of the screen, so every row of the wrapped line goes
    // before the new draw.
    terminal << "\x1b[J";
    Draw(true);
}

void CConsoleScreen::ClearStatus() {
    if (!IsTerminal() || !shown_) return;
    *terminal_.stream << "\r\x1b[K" << std::flush;
    shown_ = false;
}

void CConsoleScreen::KeepStatus() {
    if (!IsTerminal() || !shown_) return;
    *terminal_.stream << '\n' << std::flush;
    shown_ = false;
}

void CConsoleScreen::PrintLine(std::string_view text) {
    const bool redraw = shown_ && terminal_.showsOut;
    if (redraw) ClearStatus();
    out_ << text << '\n' << std::flush;
    if (redraw) Draw(true);
}

void CConsoleScreen::PrintError(std::string_view text) {
    const bool redraw = shown_ && terminal_.showsErr;
    if (redraw) ClearStatus();
    // Standard output is flushed first, so its pending lines come out before the error line when
    // both reach the same place.
    out_ << std::flush;
    err_ << text << '\n' << std::flush;
    if (redraw) Draw(true);
}

}  // namespace wendra::cli
