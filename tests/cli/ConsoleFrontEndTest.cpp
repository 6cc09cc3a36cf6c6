/*
 * Tests CConsoleFrontEnd over in-memory streams: Console wires an istringstream through
 * CStreamLineInput, and two ostringstreams through CConsoleScreen, into the front end. Each test
 * therefore states only its settings and input, then compares what was written. Message boxes
 * become one-line questions whose button letters show the default in upper case; the answer comes
 * from typed input, a script line, assumeYes or the default, and refusals and shown texts are
 * counted. HTML dialogs become owner-only pages in a per-test temporary folder, named on output,
 * passed to a configurable opener on a desktop and removed after Enter or a lifetime. The last
 * test covers the update and close signals that wake the render loop.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "cli/ConsoleFrontEnd.h"
#include "cli/ConsoleScreen.h"
#include "cli/LineInput.h"
#include "cli/StreamLineInput.h"
#include "core/IApplicationViewForControl.h"
#include "support/TempDir.h"

namespace wendra::cli {
namespace {

namespace T = MessageBoxType;
namespace A = MessageBoxAnswer;
namespace fs = std::filesystem;

// Answers every read with "interrupted", as when a signal arrives while the user thinks.
class InterruptedInput : public CLineInput {
public:
    // Every read reports kInterrupted while IsTerminal is true, so the question is asked as at a
    // terminal but never gets a line.
    ReadResult ReadLine(std::string&, bool) override { return ReadResult::kInterrupted; }
    bool IsTerminal() const override { return true; }
};

// A front end over string streams: a test states only its settings, what it types and whether a
// person types it (no echo of the answer) or a script's lines come in.
struct Console {
    // Output and errors apart, or both in `out` (with a live line: out is a terminal).
    enum class Streams { kApart, kShared, kSharedLive };

    // Members are built in declaration order, so in, out and err exist before input, screen and
    // frontEnd are constructed from them; kApart sends errors to err, both shared modes send them
    // to out, and only kSharedLive marks the screen as live.
    explicit Console(const CConsoleFrontEnd::Settings& settings = {}, const std::string& text = "",
                     bool terminal = false, Streams streams = Streams::kApart)
        : in(text),
          input(in, terminal),
          screen(out, streams == Streams::kApart ? err : out, streams == Streams::kSharedLive),
          frontEnd(input, screen, settings) {}

    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CStreamLineInput input;
    CConsoleScreen screen;
    CConsoleFrontEnd frontEnd;
};

// The HTML dialog's pages go to a folder of the test's own.
class ConsoleFrontEnd : public ::testing::Test {
protected:
    // Without an opener the default one stays.
    CConsoleFrontEnd::Settings PageSettings(bool desktop, const fs::path& opener = {}) const {
        CConsoleFrontEnd::Settings settings;
        // Pages go to the fixture's own temporary folder, so a test can inspect it or require it
        // to stay empty.
        settings.pageFolder = dir_.path();
        settings.desktop = desktop;
        if (!opener.empty()) settings.opener = opener.string();
        return settings;
    }

    // A fresh temporary folder per test, handed over by PageSettings as pageFolder.
    test::TempDir dir_;
};

TEST_F(ConsoleFrontEnd, MessageBoxes) {
    const struct {
        const char* name;
        int type;
        bool terminal;  // typed by a person (no echo of the answer) or a script's lines
        bool assumeYes;
        const char* input;
        int answer;
        const char* out;
        const char* err;
        // Defaults to English, so only the foreign-language rows need to name one.
        const char* language = "en";
    } cases[] = {
        {"error", T::Ok | T::IconError, false, false, "", A::Ok, "", "Cap: text\n"},
        {"error: nothing to ask, nothing read", T::IconError, true, false, "n\n", A::Ok, "", "Cap: text\n"},
        {"information", T::Ok | T::IconInformation, false, false, "", A::Ok, "Cap: text\n", ""},
        {"plain", T::Ok, false, false, "", A::Ok, "Cap: text\n", ""},
        {"warning, OK/Cancel, script says c", T::OkCancel | T::IconExclamation, false, false, "c\n",
         A::Cancel, "", "Cap: text [O/c] cancel\n"},
        {"warning, OK/Cancel, --yes", T::OkCancel | T::IconExclamation, false, true, "c\n", A::Ok, "",
         "Cap: text [O/c] ok\n"},
        {"Yes/No, script says n", T::YesNo, false, false, "n\n", A::No, "", "Cap: text [Y/n] no\n"},
        {"Yes/No, --yes reads nothing", T::YesNo | T::DefaultButton2, true, true, "n\n", A::Yes, "",
         "Cap: text [y/N] yes\n"},
        {"Yes/No, script ended: the default", T::YesNo | T::DefaultButton2, false, false, "", A::No, "",
         "Cap: text [y/N] no\n"},
        {"Yes/No, typed n", T::YesNo, true, false, "n\n", A::No, "", "Cap: text [Y/n] "},
        {"Yes/No, typed YES", T::YesNo, true, false, "  YES \r\n", A::Yes, "", "Cap: text [Y/n] "},
        {"Yes/No, empty line takes the default", T::YesNo | T::DefaultButton2, true, false, "\n", A::No, "",
         "Cap: text [y/N] "},
        {"Yes/No, typed: asks again", T::YesNo, true, false, "maybe\nno\n", A::No, "",
         "Cap: text [Y/n] [Y/n] "},
        {"Yes/No, script: asks again", T::YesNo, false, false, "maybe\ny\n", A::Yes, "",
         "Cap: text [Y/n] maybe\n[Y/n] yes\n"},
        {"Yes/No, typed input ends", T::YesNo | T::DefaultButton2, true, false, "maybe", A::No, "",
         "Cap: text [y/N] [y/N] \n"},
        {"Yes/No/Cancel, c", T::YesNoCancel, true, false, "c\n", A::Cancel, "", "Cap: text [Y/n/c] "},
        {"Yes/No/Cancel, third default", T::YesNoCancel | T::DefaultButton3, false, false, "", A::Cancel, "",
         "Cap: text [y/n/C] cancel\n"},
        {"Retry/Cancel, error icon, --yes", T::RetryCancel | T::IconError, true, true, "", A::Retry, "",
         "Cap: text [R/c] retry\n"},
        {"Abort/Retry/Ignore", T::AbortRetryIgnore, true, false, "ignore\n", A::Ignore, "",
         "Cap: text [A/r/i] "},
        {"German: ja", T::YesNo, true, false, "j\n", A::Yes, "", "Cap: text [J/n] ", "de"},
        {"German: nein, by its word", T::YesNo | T::DefaultButton2, false, false, "Nein\n", A::No, "",
         "Cap: text [j/N] nein\n", "de"},
        {"German: English is understood", T::YesNo, false, false, "no\n", A::No, "", "Cap: text [J/n] nein\n",
         "de"},
        {"French: oui", T::YesNoCancel, true, false, "o\n", A::Yes, "", "Cap: text [O/n/c] ", "fr"},
        {"Russian: да", T::YesNo | T::DefaultButton2, false, false, "да\n", A::Yes, "",
         "Cap: text [д/Н] да\n", "ru"},
        {"Japanese: いいえ", T::YesNo, false, false, "いいえ\n", A::No, "", "Cap: text [は/い] いいえ\n",
         "ja"},
        {"Turkish without its letter: hayir", T::YesNo, false, false, "hayir\n", A::No, "",
         "Cap: text [E/h] hayır\n", "tr"},
        {"default beyond the buttons", T::YesNo | T::DefaultButton3, false, false, "", A::Yes, "",
         "Cap: text [Y/n] yes\n"},
    };
    // Worked rows: YesNo prompts [Y/n] with Yes as default, and DefaultButton2 moves the capital
    // to n, giving [y/N]. A script's answer is echoed as a word after the prompt, a typed one is
    // not. An unknown answer repeats the prompt, and DefaultButton3 on a two-button box falls back
    // to the first button, Yes.
    for (const auto& c : cases) {
        CConsoleFrontEnd::Settings settings;
        settings.assumeYes = c.assumeYes;
        Console console(settings, c.input, c.terminal);
        console.frontEnd.SetLanguage(c.language);
        // Error boxes and every question go to err; information and plain boxes go to out.
        EXPECT_EQ(console.frontEnd.ShowMessageBox(c.type, "text", "Cap"), c.answer) << c.name;
        EXPECT_EQ(console.out.str(), c.out) << c.name;
        EXPECT_EQ(console.err.str(), c.err) << c.name;
        // No, Cancel and Abort count as refusals; the other answers here leave the count at 0.
        const bool refused = c.answer == A::No || c.answer == A::Cancel || c.answer == A::Abort;
        EXPECT_EQ(console.frontEnd.GetRefusals(), refused ? 1 : 0) << c.name;
        // Each box records its text once, whether or not it asked anything.
        EXPECT_EQ(console.frontEnd.TakeShownTexts(), std::vector<std::string>{"text"}) << c.name;
    }
}

TEST_F(ConsoleFrontEnd, InterruptedQuestionIsRefusedUnlessItIsTheAbortQuestion) {
    const struct {
        int type;
        bool abortQuestion;
        int answer;
    } cases[] = {
        {T::YesNo, false, A::No},
        {T::YesNo | T::DefaultButton2, true, A::Yes},
        {T::OkCancel, false, A::Cancel},
        {T::OkCancel, true, A::Ok},
        {T::AbortRetryIgnore, false, A::Abort},
    };
    for (const auto& c : cases) {
        InterruptedInput input;
        std::ostringstream out;
        CConsoleScreen screen(out, out, false);
        CConsoleFrontEnd frontEnd(input, screen, {});
        // SetInterruptAnswersYes marks the abort question: an interruption then picks the
        // affirmative button (Yes, Ok), otherwise the refusing one (No, Cancel, Abort), even when
        // DefaultButton2 names No.
        frontEnd.SetInterruptAnswersYes(c.abortQuestion);
        EXPECT_EQ(frontEnd.ShowMessageBox(c.type, "Really?", ""), c.answer)
            << c.type << " " << c.abortQuestion;
        // The answer is written out: nobody typed it.
        EXPECT_EQ(out.str().back(), '\n');
    }
}

TEST_F(ConsoleFrontEnd, NoCaptionNoPrefix) {
    Console console;
    // An error box goes to err even without a caption, and the line holds only the text.
    console.frontEnd.ShowMessageBox(T::IconError, "initialization of the data provider failed (1001)", "");
    EXPECT_EQ(console.err.str(), "initialization of the data provider failed (1001)\n");
}

TEST_F(ConsoleFrontEnd, MessageBoxClearsTheLiveLineFirst) {
    Console console({}, "", false, Console::Streams::kSharedLive);
    // On a live screen the status is written after a carriage return and followed by an
    // erase-to-end-of-line code; the box then writes a carriage return and erase before its text,
    // so the note does not mix with the status.
    console.screen.SetStatus("Download  42%");
    console.frontEnd.ShowMessageBox(T::Ok, "Note", "");
    EXPECT_EQ(console.out.str(), "\rDownload  42%\x1b[K\r\x1b[KNote\n");
}

// The & in the URL must be escaped as &amp; in the written page, and the post data is already
// URL-encoded.
CHtmlDialogRequest ForgotRequest() {
    CHtmlDialogRequest request;
    request.url = "http://127.0.0.1:1/forgot?x=1&y=2";
    request.postData = "content=%3Cxml+a%3D%22b%22%3E";
    request.title = "Password forgotten";
    request.backCaption = "Back";
    return request;
}

TEST_F(ConsoleFrontEnd, HtmlDialogWritesThePageAndNamesIt) {
    // With desktop false the opener, a path with no program behind it, is not run; had it been, a
    // "could not open the page" error would appear in err, which must stay empty.
    Console console(PageSettings(false, dir_ / "must-not-run"));

    EXPECT_TRUE(console.frontEnd.ShowHtmlDialog(ForgotRequest()));
    const fs::path page = console.frontEnd.GetLastPage();
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.parent_path(), dir_.path());
    EXPECT_EQ(console.out.str(), "Password forgotten: file://" + page.string() + "\n");
    EXPECT_EQ(console.err.str(), "");
    struct stat status {};
    ASSERT_EQ(::stat(page.c_str(), &status), 0);
    // Mode bits masked with 07777 must be exactly 0600, read and write for the owner only.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Nobody at a terminal: the page stays for the browser to open, for a while.
    EXPECT_NE(test::ReadFileBytes(page).find("action=\"http://127.0.0.1:1/forgot?x=1&amp;y=2\""),
              std::string::npos);
}

TEST_F(ConsoleFrontEnd, HtmlDialogOpensTheBrowserOnADesktopAndWaitsForEnterAtATerminal) {
    const fs::path opened = dir_ / "opened.txt";
    const fs::path opener = dir_ / "fake-xdg-open";
    // The opener is a shell script that writes its first argument into opened.txt, so the test
    // sees which path it was asked to open.
    test::WriteFileBytes(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    // Desktop plus a terminal with one empty line: the dialog prompts with the back caption and
    // [Enter] on err and consumes that line.
    Console console(PageSettings(true, opener), "\n", true);

    EXPECT_TRUE(console.frontEnd.ShowHtmlDialog(ForgotRequest()));
    const fs::path page = console.frontEnd.GetLastPage();
    EXPECT_EQ(test::ReadFileBytes(opened), page.string());
    EXPECT_EQ(console.out.str(), "Password forgotten: file://" + page.string() + "\n");
    EXPECT_EQ(console.err.str(), "Back [Enter] ");
    // After Enter the browser has the page: it goes, with the ticket in it.
    EXPECT_FALSE(fs::exists(page));
}

// Nobody presses Enter in a script: the page, which holds a ticket, must go anyway, and without the
// program waiting for that.
TEST_F(ConsoleFrontEnd, HtmlDialogPageGoesAfterItsLifetimeWithoutATerminal) {
    CConsoleFrontEnd::Settings settings = PageSettings(false);
    // A one-second lifetime keeps the test short; the page must still exist right after the call.
    settings.pageLifetime = std::chrono::seconds(1);
    Console console(settings);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(console.frontEnd.ShowHtmlDialog(ForgotRequest()));
    // The call must return well before the lifetime ends, so removal cannot be done by sleeping in
    // the call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    const fs::path page = console.frontEnd.GetLastPage();
    EXPECT_TRUE(fs::exists(page));
    EXPECT_EQ(console.err.str(), "");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Poll every 20 ms, giving up after 10 s, until the page is gone.
    while (fs::exists(page) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(page));
    // Removal must not come early: at least the full lifetime has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ConsoleFrontEnd, HtmlDialogRefusesAnAddressThatIsNoWebAddress) {
    Console console(PageSettings(true, dir_ / "must-not-run"));

    CHtmlDialogRequest request = ForgotRequest();
    // The text contains http but starts with the javascript scheme, and the dialog must refuse it.
    request.url = "javascript:alert(document.cookie)//http://x";
    EXPECT_FALSE(console.frontEnd.ShowHtmlDialog(request));
    EXPECT_NE(console.err.str().find("neither http nor https"), std::string::npos) << console.err.str();
    EXPECT_EQ(console.err.str().find("javascript"), std::string::npos)
        << "the server's address is not echoed";
    // The refusal comes before any page is written, so the folder stays empty.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(ConsoleFrontEnd, HtmlDialogSaysWhenTheBrowserCannotBeOpened) {
    const CConsoleFrontEnd::Settings settings = PageSettings(true, dir_ / "no-such-program");
    Console console(settings);
    EXPECT_TRUE(console.frontEnd.ShowHtmlDialog(ForgotRequest()));
    // A failing opener is reported but not fatal: the dialog still succeeds and the page stays.
    EXPECT_NE(console.err.str().find("could not open the page"), std::string::npos) << console.err.str();
    EXPECT_TRUE(fs::exists(console.frontEnd.GetLastPage()));

    CConsoleFrontEnd::Settings nowhere = settings;
    nowhere.pageFolder = dir_ / "missing-folder";
    // Reuses the console's input and screen with a page folder that does not exist; writing the
    // page then fails and the dialog returns false.
    CConsoleFrontEnd failing(console.input, console.screen, nowhere);
    EXPECT_FALSE(failing.ShowHtmlDialog(ForgotRequest()));
}

TEST_F(ConsoleFrontEnd, UpdatesAndCloseWakeTheRenderLoop) {
    Console console({}, "", false, Console::Streams::kShared);
    CConsoleFrontEnd& frontEnd = console.frontEnd;
    EXPECT_FALSE(frontEnd.TakeUpdatePending());
    // Nothing posted yet: no pending flag, and the waiter times out.
    EXPECT_FALSE(frontEnd.GetUpdateWaiter().Wait(std::chrono::milliseconds(1)));
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(frontEnd.PostUpdate(0));
    });
    worker.join();
    // A hundred posts leave a single pending flag, which the first TakeUpdatePending clears.
    EXPECT_TRUE(frontEnd.TakeUpdatePending());
    EXPECT_FALSE(frontEnd.TakeUpdatePending());
    // The waiter is signalled once as well: one Wait succeeds, the next times out.
    EXPECT_TRUE(frontEnd.GetUpdateWaiter().Wait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(frontEnd.GetUpdateWaiter().Wait(std::chrono::milliseconds(1)));

    EXPECT_FALSE(frontEnd.IsCloseRequested());
    // Closing also signals the waiter, so a loop blocked in Wait can wake and see
    // IsCloseRequested.
    EXPECT_TRUE(frontEnd.CloseApplication());
    EXPECT_TRUE(frontEnd.IsCloseRequested());
    EXPECT_TRUE(frontEnd.GetUpdateWaiter().Wait(std::chrono::milliseconds(0)));
    // Neither updates nor the close request write anything to the shared stream.
    EXPECT_EQ(console.out.str(), "");
}

}  // namespace
}  // namespace wendra::cli
