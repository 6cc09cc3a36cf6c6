#include "cli/ConsoleScreen.h"

#include <sys/ioctl.h>

#include <ostream>

namespace wendra::cli {

CConsoleScreen::CConsoleScreen(std::ostream& out, std::ostream& err, bool terminal,
                               std::function<std::size_t()> width)
    : out_(out), err_(err), terminal_(terminal), width_(std::move(width)) {}

std::string CConsoleScreen::Fit(std::string_view text, std::size_t columns) {
    if (columns == 0) return std::string(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes of UTF-8 take no column of their own.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters == columns) return std::string(text.substr(0, i));
        ++characters;
    }
    return std::string(text);
}

std::size_t CConsoleScreen::TerminalWidth(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void CConsoleScreen::Draw() {
    const std::size_t columns = width_ ? width_() : 0;
    // One column stays free: a line that fills the terminal exactly would wrap on some terminals.
    out_ << '\r' << Fit(status_, columns > 1 ? columns - 1 : 0) << "\x1b[K" << std::flush;
    shown_ = true;
}

void CConsoleScreen::SetStatus(std::string_view text) {
    if (!terminal_) return;
    if (shown_ && text == status_) return;
    status_ = text;
    Draw();
}

void CConsoleScreen::ClearStatus() {
    if (!terminal_ || !shown_) return;
    out_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

void CConsoleScreen::PrintLine(std::string_view text) {
    const bool redraw = shown_;
    ClearStatus();
    out_ << text << '\n' << std::flush;
    if (redraw) Draw();
}

void CConsoleScreen::PrintError(std::string_view text) {
    const bool redraw = shown_;
    ClearStatus();
    out_ << std::flush;
    err_ << text << '\n' << std::flush;
    if (redraw) Draw();
}

}  // namespace wendra::cli
