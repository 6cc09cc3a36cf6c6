/*
 * Checks the window program's start-up in two ways. Some tests run the built binary as a child
 * process with an emptied environment, so it has no display, and read its exit code and its output
 * files. Others parse options and conceal secrets in-process. The last runs CWindowApp in-process
 * against a damaged configuration and checks that its error box appears before any main frame
 * exists.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"
#include "gui/WindowApp.h"
#include "gui/WindowOptions.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace wendra::gui {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// WENDRA_BIN_DIR is given at build time and points to the folder that holds the built binary.
const std::string kProgram = std::string(WENDRA_BIN_DIR) + "/wendra";

// Runs wendra with an empty environment; stdout and stderr land in the folder.
int RunWindow(const TempDir& dir, const std::vector<std::string>& args) {
    // "env -i" starts the program with no variables at all, so it sees no display; only TMPDIR is
    // passed, pointing into the test's folder.
    std::vector<std::string> words = {"env", "-i", "TMPDIR=" + dir.path().string(), kProgram};
    words.insert(words.end(), args.begin(), args.end());
    return test::RunWithOutputIn(dir.path(), words);
}

TEST(WindowAppTest, WithoutADisplayOneLineNamesTheConsoleProgram) {
    TempDir dir;
    // Without a display, the program exits with 1 and writes exactly one line to stderr, naming
    // the console program; stdout stays empty.
    EXPECT_EQ(RunWindow(dir, {"-A", "DEMO"}), 1);
    const std::string err = ReadFileBytes(dir / "err.txt");
    EXPECT_NE(err.find("wendra-cli"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "");
}

TEST(WindowAppTest, HelpNeedsNoDisplayAndNamesTheOptions) {
    TempDir dir;
    // Help is printed and exits with 0 before any display is needed.
    EXPECT_EQ(RunWindow(dir, {"--help"}), 0);
    const std::string out = ReadFileBytes(dir / "out.txt");
    for (const char* option : {"-L LEVEL", "-S CODE", "-B", "-A ID", "-U NAME", "-P PASS", "-E HEX", "-M MIB",
                               "WENDRA_PASSWORD", "WENDRA_PROXY_PASSWORD"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
    // An unknown option exits with 2 and is named on stderr.
    EXPECT_EQ(RunWindow(dir, {"--nonsense"}), 2);
    EXPECT_NE(ReadFileBytes(dir / "err.txt").find("--nonsense"), std::string::npos);
}

TEST(WindowAppTest, LetterOptionsGoToTheStartUpAndPasswordsAreConcealed) {
    CWindowOptions options;
    std::string error;
    // "-E" followed by "-dash" must parse: after a bare -E, the next word is taken as its value
    // even though it starts with a dash.
    ASSERT_TRUE(options.Parse({"wendra", "-A", "DEMO", "-Psecret", "-L", "trace", "-E", "-dash"}, error))
        << error;
    // The parsed options keep the whole argument list unchanged, including the secrets.
    EXPECT_EQ(options.applicationArguments,
              (std::vector<std::string>{"wendra", "-A", "DEMO", "-Psecret", "-L", "trace", "-E", "-dash"}));
    std::vector<std::string> args = {"wendra", "-A", "DEMO", "-Psecret", "-L", "trace", "-E", "-dash"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // Conceal rewrites argv in place, character for character: "-Psecret" keeps its "-P" and its
    // six secret letters become six stars, and "-dash" becomes five stars.
    frontend::CStartArguments::Conceal(static_cast<int>(argv.size()), argv.data(), options.secretSpans);
    EXPECT_STREQ(argv[3], "-P******");
    EXPECT_STREQ(argv[7], "*****") << "after a bare -E the next argument is the secret";
    EXPECT_STREQ(argv[2], "DEMO");
    // A stray word fails the parse on its own, but a help flag anywhere makes the parse succeed
    // and sets help.
    EXPECT_FALSE(options.Parse({"wendra", "stray"}, error));
    EXPECT_TRUE(options.Parse({"wendra", "stray", "-h"}, error));
    EXPECT_TRUE(options.help);
}

// A damaged configuration stops the start-up with its box, before any main window exists; the box
// names the file.
TEST(WindowAppTest, TheStartUpsErrorBoxComesBeforeTheMainWindow) {
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.bin", "not a configuration");
    // The start-up reads its configuration from the damaged file named by WENDRA_CONFIG.
    const test::ScopedEnv config("WENDRA_CONFIG", (dir / "damaged.bin").string());
    const test::ScopedEnv tmp("TMPDIR", dir.path().string());
    // This starts true, so the check at the end also fails if the box's callback never ran.
    bool frameExisted = true;
    // The callback runs while the box is up and looks through every top-level widget for a
    // CMainFrame.
    test::BoxAnswerer ok(QMessageBox::Ok, [&](QMessageBox&) {
        frameExisted = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            frameExisted = frameExisted || qobject_cast<CMainFrame*>(widget) != nullptr;
    });
    CWindowApp app({"wendra", "-S", "EN"}, {});
    // The start-up fails with 1.
    EXPECT_EQ(app.Run(), 1);
    ASSERT_EQ(ok.seen.size(), 1u);
    // In words, naming the file, as the console says it.
    EXPECT_EQ(ok.seen[0].text.toStdString(), "cannot load the configuration \"" +
                                                 (dir / "damaged.bin").string() +
                                                 "\": not a valid configuration (1001)");
    // The box shows the critical icon.
    EXPECT_EQ(ok.seen[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(frameExisted);
}

}  // namespace
}  // namespace wendra::gui
