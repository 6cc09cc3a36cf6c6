/*
 * Tests CConsoleScreen, built from an output stream, an error stream, a terminal flag and a
 * function that reports the width. Fit cuts text to a number of columns, counting UTF-8 characters
 * rather than bytes, and a width of 0 leaves the text whole. On a terminal the screen keeps one
 * status line, redrawn with "\r" and erased to the end with "\x1b[K". Messages are printed above
 * that line and errors go to the error stream. Without a terminal only messages are written.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/ConsoleScreen.h"

namespace wendra::cli {
namespace {

// "Größe" fits five columns although ö and ß take two bytes each, so a byte count would cut it
// inside a character.
TEST(ConsoleScreen, FitCountsCharactersNotBytes) {
    const struct {
        const char* text;
        std::size_t columns;
        const char* fitted;
    } cases[] = {
        {"Download  42%", 0, "Download  42%"},
        {"Download  42%", 8, "Download"},
        {"Download", 8, "Download"},
        {"Größe 1 MB", 5, "Größe"},
        {"Größe 1 MB", 3, "Grö"},
        {"", 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CConsoleScreen::Fit(c.text, c.columns), c.fitted) << c.text << " " << c.columns;
}

// With a width of 12 the status keeps 11 characters, so "Download  10%..." becomes "Download  1"
// (eight letters, two spaces, one digit). A repeated status writes nothing. Printing a line or an
// error first erases the live line, then redraws it after the message. A second ClearStatus writes
// nothing more.
TEST(ConsoleScreen, OneLiveLineOnATerminal) {
    std::ostringstream out;
    std::ostringstream err;
    // The lambda fixes the reported width at 12 columns.
    CConsoleScreen screen(out, err, true, [] { return std::size_t{12}; });
    screen.SetStatus("Download  10%  Size 1 MB");
    screen.SetStatus("Download  10%  Size 1 MB");  // unchanged: not drawn again
    screen.PrintLine("Download started.");
    screen.SetStatus("Decrypt");
    screen.PrintError("An error has occurred! (3301)");
    screen.ClearStatus();
    screen.ClearStatus();
    // Cut to the width less one column; a message clears the line, stays, and the line comes back.
    EXPECT_EQ(out.str(),
              "\rDownload  1\x1b[K"
              "\r\x1b[KDownload started.\n\rDownload  1\x1b[K"
              "\rDecrypt\x1b[K"
              "\r\x1b[K\rDecrypt\x1b[K"
              "\r\x1b[K");
    EXPECT_EQ(err.str(), "An error has occurred! (3301)\n");
}

// Without a terminal, SetStatus and ClearStatus write nothing to the output; only printed lines
// appear.
TEST(ConsoleScreen, NoLiveLineElsewhere) {
    std::ostringstream out;
    std::ostringstream err;
    CConsoleScreen screen(out, err, false, [] { return std::size_t{12}; });
    screen.SetStatus("Download  10%");
    screen.PrintLine("Download started.");
    screen.ClearStatus();
    EXPECT_EQ(out.str(), "Download started.\n");
}

}  // namespace
}  // namespace wendra::cli
