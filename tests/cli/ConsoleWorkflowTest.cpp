// The console workflow against a controller that plays its part and a worker that goes in step
// with the render loop; data, view and texts are the program's own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/NotificationHandler.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ConsoleMessages.h"
#include "cli/ConsoleScreen.h"
#include "cli/ConsoleWorkflow.h"
#include "cli/LineInput.h"
#include "cli/StreamLineInput.h"
#include "cli/WorkflowKit.h"
#include "core/DataFixture.h"
#include "core/WendraView.h"

namespace wendra::cli {
namespace {

using test::FakeControl;
using wendra::test::Answer;
using wendra::test::Online;
using namespace std::chrono_literals;

// Two variants, north and south, each with its own unpack folder and display text. There is a note
// whose %ALLDOWNLOADSIZE% becomes the total of the chosen variants, and a forgotten-password
// service that ForgotPassword relies on.
const char* const kTwoVariants = R"(
  <property name="PasswordForgotten.ServiceName" value="password_forgotten"/>
  <property name="Variants.Message.Caption.Text.Key" value="14816"/>
  <property name="Variants.Message.Text" value="Together: %ALLDOWNLOADSIZE%\nThat is all."/>
  <property name="Download.Variants"><item value="north"/><item value="south"/></property>
  <group name="north"><property name="Decompress.Foldername" value="North"/>
    <property name="Variant.Text" value="North"/></group>
  <group name="south"><property name="Decompress.Foldername" value="South"/>
    <property name="Variant.Text" value="South"/></group>)";

// A required catalogue and one optional brand that is not chosen by default.
const char* const kRequiredAndOptional = R"(
  <property name="Variants.MinOneOptional" value="true"/>
  <property name="Variants.MinOneOptional.Message" value="%s"/>
  <property name="Variants.MinOneOptional.Message.Text" value="Really without a brand?"/>
  <property name="Download.Variants"><item value="north"/><item value="south"/></property>
  <group name="north"><property name="Decompress.Foldername" value="North"/>
    <property name="required" value="true"/></group>
  <group name="south"><property name="Decompress.Foldername" value="South"/>
    <property name="selected" value="false"/></group>)";

// Every read reports an interruption, and the input claims to be a terminal, so a prompt behaves
// as if a signal arrived while reading.
class InterruptedInput : public CLineInput {
public:
    ReadResult ReadLine(std::string&, bool) override { return ReadResult::kInterrupted; }
    bool IsTerminal() const override { return true; }
};

class ConsoleWorkflowTest : public wendra::test::DataFixture {
protected:
    // messages_ receives notifications from the shared handler for the whole test; TearDown
    // removes it again.
    void SetUp() override { theNotificationHandler.AddTarget(&messages_); }
    // The workflow goes first because it holds references to the control, front end, input and
    // screen. The view and data are then unhooked from the control and front end that no longer
    // exist. Looping tests call TearDown and SetUp by hand to rebuild between cases.
    void TearDown() override {
        workflow_.reset();
        control_.reset();  // joins the simulated worker
        view_.SetFrontEnd(nullptr);
        if (data_) data_->SetControl(nullptr);
        theNotificationHandler.RemoveTarget(&messages_);
    }

    // Loads the configuration, offers an update of 1.5 MB for every variant in it and wires
    // everything. `input` is what the user types (terminal) or a script's lines.
    void Prepare(const std::string& configuration, const std::string& input, bool terminal) {
        // Each iteration parses an update offer of level 5 with 1500000 bytes for north, south and
        // the list-less default. That is why every content shows as "5" and "1.5 MB" in the
        // expected output.
        Load(configuration);
        Data().SetLanguage("en");
        // "" is the variant of a configuration without a list of them.
        for (const std::string name : {"north", "south", ""}) {
            Data().SelectVariant(name);
            const std::string file = (name.empty() ? "default" : name) + ".7z";
            ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, file, "released", "1500000"))));
        }
        Data().SetGroup({});
        Data().SetDefaultDownloadFolder(dir_.path().string());
        // The stream is refilled on every call, but an existing input_ is kept. Tests that install
        // InterruptedInput set input_ before Prepare, and tests that change the terminal flag
        // reset input_ first.
        in_.str(input);
        if (!input_) input_ = std::make_unique<CStreamLineInput>(in_, terminal);
        // A width of 200 leaves every status line in these tests uncut.
        screen_ =
            std::make_unique<CConsoleScreen>(out_, err_, terminalOutput_, [] { return std::size_t{200}; });
        CConsoleFrontEnd::Settings settings;
        // Prepare copies assumeYes from options_, so options_ must be filled in before Prepare is
        // called.
        settings.assumeYes = options_.assumeYes;
        settings.pageFolder = dir_.path();
        settings.pageLifetime = std::chrono::seconds(1);  // no remover outlives the test for long
        frontEnd_ = std::make_unique<CConsoleFrontEnd>(*input_, *screen_, settings);
        view_.SetData(&Data());
        view_.SetFrontEnd(frontEnd_.get());
        // The fake control needs the data, the view and the front end. It is then set as the
        // control of both the view and the data, and TearDown clears it from both.
        control_ = std::make_unique<FakeControl>(Data(), view_, *frontEnd_);
        view_.SetControl(control_.get());
        Data().SetControl(control_.get());
        workflow_ = std::make_unique<CConsoleWorkflow>(*control_, Data(), view_, messages_, *frontEnd_,
                                                       *input_, *screen_, options_);
        // A fixed clock makes every elapsed time print as 00:00:00, so the expected output does
        // not depend on how long a step takes.
        const auto fixed = frontend::CProgressStatus::Clock::now();
        workflow_->SetClock([fixed] { return fixed; });
    }

    // With all three account values set, login needs no prompt.
    void Presets(const char* company, const char* user, const char* password) {
        Data().SetCompanyId(company);
        Data().SetUserName(user);
        Data().SetPassword(password);
    }

    // Runs the workflow while `driver` plays the user's signals on another thread.
    template <typename Driver>
    int RunWith(Driver driver) {
        std::thread thread(driver);
        const int code = workflow_->Run();
        thread.join();
        return code;
    }

    // Waits until the worker holds in the download step and the loop has drawn it.
    void WaitForHold() {
        // Polls in 1 ms steps, up to about ten seconds, for the fake worker to reach its hold. It
        // then waits up to 20 s for the front end's updates to be drawn, so a signal arrives while
        // the held step is on screen.
        for (int i = 0; i < 10000 && !control_->holding.load(); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(control_->holding.load());
        ASSERT_TRUE(frontEnd_->GetUpdateWaiter().WaitUntilIdle(20s));
    }

    // Reads to a NUL byte, which none of these inputs contain, so it returns all unread input. An
    // unchanged script answer proves the workflow never read it.
    std::string Rest() {
        std::string rest;
        std::getline(in_, rest, '\0');
        return rest;
    }

    // Chooses the screen's terminal mode; the input's terminal flag is given to Prepare
    // separately.
    bool terminalOutput_ = false;
    CConsoleOptions options_;
    CConsoleMessages messages_;
    CWendraView view_;
    std::istringstream in_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::unique_ptr<CLineInput> input_;
    std::unique_ptr<CConsoleScreen> screen_;
    std::unique_ptr<CConsoleFrontEnd> frontEnd_;
    std::unique_ptr<FakeControl> control_;
    std::unique_ptr<CConsoleWorkflow> workflow_;
};

// Without a terminal nothing is prompted: one login goes out with an empty user name, and the exit
// code is LoginFailed.
TEST_F(ConsoleWorkflowTest, WithoutAccessDataAScriptFailsToLogInAndIsNotAsked) {
    Prepare("", "acme\nbob\nsecret\n", false);
    Data().SetCompanyId("acme");
    EXPECT_EQ(workflow_->Run(), ExitCode::LoginFailed);
    ASSERT_EQ(control_->logins.size(), 1u);
    EXPECT_EQ(control_->logins[0].user, "");
    EXPECT_EQ(out_.str(), "");
    // What is missing is named, with the option that gives it.
    EXPECT_EQ(err_.str(),
              "Please check your account data!\n"
              "wendra-cli: no terminal to ask; give the user name with -U NAME; the password with "
              "WENDRA_PASSWORD, -P PASS or -E HEX\n");
}

// Only the missing user name and password are asked, since the company is preset. hasDownload
// false ends the run with NothingToDownload after one successful login.
TEST_F(ConsoleWorkflowTest, AtATerminalMissingAccessDataIsAsked) {
    Prepare("", "bob\ns3cret\n", true);
    Data().SetCompanyId("acme");
    control_->hasDownload = false;
    EXPECT_EQ(workflow_->Run(), ExitCode::NothingToDownload);
    ASSERT_EQ(control_->logins.size(), 1u);
    EXPECT_EQ(control_->logins[0].company, "acme");
    EXPECT_EQ(control_->logins[0].user, "bob");
    EXPECT_EQ(control_->logins[0].password, "s3cret");
    // The typed values are echoed by the terminal, not here.
    // Prompts go to the terminal (here none: standard error); the output carries results only.
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "Account data\nUser name: Password: No download available\n");
}

// The prompts and the closing message follow the language set after Prepare.
TEST_F(ConsoleWorkflowTest, InTheChosenLanguage) {
    Prepare("", "bob\ns3cret\n", true);
    Data().SetLanguage("de");
    Data().SetCompanyId("acme");
    control_->hasDownload = false;
    EXPECT_EQ(workflow_->Run(), ExitCode::NothingToDownload);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "Zugangsdaten\nBenutzername: Passwort: Kein Download verfügbar\n");
}

// The first login is refused with code 2 and the second succeeds. Empty lines keep the bracketed
// defaults for company and user; the password offers no default and is typed anew.
TEST_F(ConsoleWorkflowTest, RefusedAccessDataIsAskedAgainKeepingWhatWasTyped) {
    Prepare("", "\n\nright\n", true);
    Presets("acme", "bob", "wrong");
    control_->loginCodes = {2, 0};
    control_->hasDownload = false;
    EXPECT_EQ(workflow_->Run(), ExitCode::NothingToDownload);
    ASSERT_EQ(control_->logins.size(), 2u);
    EXPECT_EQ(control_->logins[1].company, "acme");
    EXPECT_EQ(control_->logins[1].user, "bob");
    EXPECT_EQ(control_->logins[1].password, "right");
    EXPECT_EQ(
        err_.str(),
        "Please check your account data!\nAccount data\nCompany ID [acme]: User name [bob]: Password: No "
        "download available\n");
    EXPECT_EQ(out_.str(), "");
}

// Every login is refused. A terminal gives three attempts and a script only one. input_ is reset
// so that Prepare builds a stream with this round's terminal flag.
TEST_F(ConsoleWorkflowTest, LoginGivesUpAfterThreeAttemptsAtATerminalAndAtOnceInAScript) {
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        input_.reset();
        Prepare("", "\n\nx\n\n\ny\n\n\nz\n", terminal);
        Presets("acme", "bob", "wrong");
        control_->loginCodes = {2};
        EXPECT_EQ(workflow_->Run(), ExitCode::LoginFailed);
        EXPECT_EQ(control_->logins.size(), terminal ? 3u : 1u);
        TearDown();
        SetUp();
        out_.str("");
        err_.str("");
    }
}

// Code 4 asks for the Internet access data, which the second login carries while the first had
// none.
TEST_F(ConsoleWorkflowTest, TheInternetAccessDataIsAskedWhenTheProxyWantsIt) {
    Prepare("", "px\npx-secret\n", true);
    Presets("acme", "bob", "pw");
    control_->loginCodes = {4, 0};
    control_->hasDownload = false;
    EXPECT_EQ(workflow_->Run(), ExitCode::NothingToDownload);
    ASSERT_EQ(control_->logins.size(), 2u);
    EXPECT_EQ(control_->logins[0].proxyUser, "");
    EXPECT_EQ(control_->logins[1].proxyUser, "px");
    EXPECT_EQ(control_->logins[1].proxyPassword, "px-secret");
    EXPECT_EQ(err_.str(),
              "Access data for Internet required\nAccess data for Internet\nUser name: Password: No download "
              "available\n");
    EXPECT_EQ(out_.str(), "");
}

// The proxy options reach the very first login. The script gets one attempt, so the repeated code
// 4 ends in LoginFailed.
TEST_F(ConsoleWorkflowTest, InternetAccessDataFromTheOptions) {
    options_.proxyUser = "px";
    options_.proxyPassword = "px-secret";
    Prepare("", "", false);
    Presets("acme", "bob", "pw");
    control_->loginCodes = {4};
    EXPECT_EQ(workflow_->Run(), ExitCode::LoginFailed);
    ASSERT_EQ(control_->logins.size(), 1u);
    EXPECT_EQ(control_->logins[0].proxyUser, "px");
    EXPECT_EQ(control_->logins[0].proxyPassword, "px-secret");
}

// The interrupted prompt ends the run as Aborted before any login. The exit query is made once and
// nothing is cleaned up.
TEST_F(ConsoleWorkflowTest, ASignalAtThePromptQuitsBeforeAnyLogin) {
    input_ = std::make_unique<InterruptedInput>();
    Prepare("", "", true);
    EXPECT_EQ(workflow_->Run(), ExitCode::Aborted);
    EXPECT_TRUE(control_->logins.empty());
    EXPECT_EQ(control_->queryExitCalls.load(), 1);
    EXPECT_FALSE(control_->cleanedUp.load());
}

// Standard output is no terminal: messages as they come and one line per step and variant.
TEST_F(ConsoleWorkflowTest, ScriptRunPrintsALinePerStep) {
    // The offer lists each variant ticked with its name in brackets and the total of 2 × 1.5 MB =
    // 3 MB. Each step then prints one line per variant. By default both variants stay selected.
    Prepare(kTwoVariants, "", false);
    Presets("acme", "bob", "pw");
    EXPECT_EQ(workflow_->Run(), ExitCode::Finished);
    const std::string folder = dir_.path().string();
    EXPECT_EQ(
        out_.str(),
        "Content\n"
        "  [x] North 5 (north)\n"
        "  [x] South 5 (south)\n"
        "Total Size: 3 MB\n"
        "Note:\n"
        "Together: 3 MB\n"
        "That is all.\n"
        "Download path: " +
            folder +
            "\n"
            "Installation with update level 5 available.\n"
            "Download of the installation with update 5 started.\n"
            "Download  North 5  100%  Size 1.5 MB / 1.5 MB  Speed 1 MBit/s  Remaining time 01:02:05  "
            "Total Size 1.5 MB / 3 MB (50%)\n"
            "Download  South 5  100%  Size 1.5 MB / 1.5 MB  Speed 1 MBit/s  Total Size 3 MB / 3 MB (100%)\n"
            "Decrypt  North 5  Size 1.5 MB / 1.5 MB  Time 00:00:00\n"
            "Decrypt  South 5  Size 1.5 MB / 1.5 MB  Time 00:00:00\n"
            "North 5: File check is performed.\n"
            "Verify  North 5  Size 1.5 MB / 1.5 MB  Time 00:00:00\n"
            "South 5: File check is performed.\n"
            "Verify  South 5  Size 1.5 MB / 1.5 MB  Time 00:00:00\n"
            "The file is being unpacked.\n"
            "Unpacking  North 5  25%  Size 500 KB / 2 MB  Time 00:00:00\n"
            "Unpacking  South 5  25%  Size 500 KB / 2 MB  Time 00:00:00\n"
            "Download completed. The installation is available in the \"" +
            folder +
            "/South\" folder.\n"
            "Finished  100%\n"
            "Download completed. The installation is available in the \"" +
            folder + "/North\" folder.\n");
    EXPECT_EQ(err_.str(), "");
    std::vector<std::string> selected;
    Data().GetSelectedVariantsOrDefault(selected);
    EXPECT_EQ(selected, (std::vector<std::string>{"north", "south"}));
}

// The shipped notice repeats the total and asks to tick contents, which a console cannot: the total
// is said once, and the option that chooses takes the request's place.
TEST_F(ConsoleWorkflowTest, TheOfferSaysTheTotalOnceAndHowToChoose) {
    // The note is replaced by one built from text keys and the total placeholder. The console
    // shows the total only once, and the --variant hint takes the place of any request to select.
    std::string configuration = kTwoVariants;
    const std::string notice = "Together: %ALLDOWNLOADSIZE%\\nThat is all.";
    configuration.replace(configuration.find(notice), notice.size(),
                          "%#14935%\\n%#14813%: %ALLDOWNLOADSIZE%");
    Prepare(configuration, "", false);
    Presets("acme", "bob", "pw");
    EXPECT_EQ(workflow_->Run(), ExitCode::Finished);
    const std::string out = out_.str();
    EXPECT_EQ(
        out.substr(0, out.find("Download path")),
        "Content\n"
        "  [x] North 5 (north)\n"
        "  [x] South 5 (south)\n"
        "Total Size: 3 MB\n"
        "Note:\n"
        "Choose the contents with --variant NAME (once per content; the names are in brackets above).\n");
    EXPECT_EQ(out.find("Please select"), std::string::npos) << out;
}

// A run that finds every content installed already says so, with the folders, and claims neither
// an available update nor a completed download.
TEST_F(ConsoleWorkflowTest, NothingToDoNamesTheInstallations) {
    // With everything installed, the output after the download path only names each installation
    // and its folder.
    Prepare(kTwoVariants, "", false);
    Presets("acme", "bob", "pw");
    control_->plan = FakeControl::Plan::kAllInstalled;
    EXPECT_EQ(workflow_->Run(), ExitCode::Finished);
    const std::string folder = dir_.path().string();
    const std::string out = out_.str();
    EXPECT_EQ(out.substr(out.find("Download path")), "Download path: " + folder +
                                                         "\n"
                                                         "North 5 is already installed in \"" +
                                                         folder +
                                                         "/North\"\n"
                                                         "South 5 is already installed in \"" +
                                                         folder + "/South\"\n");
    EXPECT_EQ(err_.str(), "");
}

// On a terminal: one live line, redrawn in place; messages above it; the last state stays.
TEST_F(ConsoleWorkflowTest, TerminalRunKeepsOneLiveLine) {
    // Terminal output with script input. At the end the completion message is printed above the
    // live line, which then returns. "Finished  100%" is drawn, erased and printed once as a final
    // line.
    terminalOutput_ = true;
    Prepare("", "", false);
    Presets("acme", "bob", "pw");
    EXPECT_EQ(workflow_->Run(), ExitCode::Finished);
    const std::string out = out_.str();
    const std::string folder = dir_.path().string();
    const std::string expectedEnd =
        "\rUnpacking  25%  Size 500 KB / 2 MB  Time 00:00:00\x1b[K"
        "\r\x1b[KDownload completed. The installation is available in the \"" +
        folder +
        "/default\" folder.\n"
        "\rUnpacking  25%  Size 500 KB / 2 MB  Time 00:00:00\x1b[K"
        "\rFinished  100%\x1b[K\r\x1b[KFinished  100%\n";
    ASSERT_GE(out.size(), expectedEnd.size());
    EXPECT_EQ(out.substr(out.size() - expectedEnd.size()), expectedEnd) << out;
    EXPECT_NE(
        out.find("\rDownload  100%  Size 1.5 MB / 1.5 MB  Speed 1 MBit/s  Remaining time 01:02:05\x1b[K"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("Select"), std::string::npos) << out;
    EXPECT_EQ(out.find("Finished  100%\n"), out.rfind("Finished  100%\n"));
}

// Only south is ticked, so the total and the note's figure drop to 1.5 MB.
TEST_F(ConsoleWorkflowTest, VariantsFromTheCommandLine) {
    options_.variants = {"south"};
    Prepare(kTwoVariants, "", false);
    Presets("acme", "bob", "pw");
    EXPECT_EQ(workflow_->Run(), ExitCode::Finished);
    std::vector<std::string> selected;
    Data().GetSelectedVariantsOrDefault(selected);
    EXPECT_EQ(selected, (std::vector<std::string>{"south"}));
    EXPECT_NE(out_.str().find("  [ ] North 5 (north)\n  [x] South 5 (south)\nTotal Size: 1.5 MB\n"),
              std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("Together: 1.5 MB\n"), std::string::npos);
}

// An unknown name aborts with Usage and lists the names that are offered.
TEST_F(ConsoleWorkflowTest, AContentNotOnOfferIsAUsageError) {
    options_.variants = {"south", "east"};
    Prepare(kTwoVariants, "", false);
    Presets("acme", "bob", "pw");
    EXPECT_EQ(workflow_->Run(), ExitCode::Usage);
    EXPECT_EQ(err_.str(), "wendra-cli: no content 'east' on offer\nwendra-cli: on offer: north, south\n");
}

// The default choice has only the required content, so the question is asked unless --variant
// picks the optional one. With --yes the question is still shown, but the run finishes even though
// "n" is in the input.
TEST_F(ConsoleWorkflowTest, MinOneOptionalAsksItsQuestion) {
    const struct {
        std::vector<std::string> variants;
        bool yes;
        const char* input;
        int code;
        bool asked;
    } cases[] = {
        {{}, false, "n\n", ExitCode::Aborted, true},
        {{}, false, "y\n", ExitCode::Finished, true},
        {{}, true, "n\n", ExitCode::Finished, true},
        {{"south"}, false, "n\n", ExitCode::Finished, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + std::string(c.yes ? " --yes" : ""));
        options_ = {};
        options_.variants = c.variants;
        options_.assumeYes = c.yes;
        std::string configuration = kRequiredAndOptional;
        // Replacing "%s" sets whether the MinOneOptional question is shown at all.
        configuration.replace(configuration.find("%s"), 2, "true");
        Prepare(configuration, c.input, false);
        Presets("acme", "bob", "pw");
        EXPECT_EQ(workflow_->Run(), c.code);
        EXPECT_EQ(err_.str().find("Really without a brand? [Y/n] ") != std::string::npos, c.asked)
            << err_.str();
        TearDown();
        SetUp();
        out_.str("");
        err_.str("");
    }
}

// Without the question, a choice lacking an optional content is a usage error. The list shows
// plain names because these groups have no display text.
TEST_F(ConsoleWorkflowTest, MinOneOptionalWithoutQuestionNeedsAnOptionalContent) {
    std::string configuration = kRequiredAndOptional;
    configuration.replace(configuration.find("%s"), 2, "false");
    Prepare(configuration, "", false);
    Presets("acme", "bob", "pw");
    EXPECT_EQ(workflow_->Run(), ExitCode::Usage);
    EXPECT_NE(out_.str().find("  [x] north\n  [ ] south\n"), std::string::npos) << out_.str();
    EXPECT_NE(err_.str().find("--variant"), std::string::npos) << err_.str();
}

// A script cannot weigh a full disk: without a person at a terminal and without --yes the
// question is answered no, saying what is free and what is needed.
TEST_F(ConsoleWorkflowTest, DiskSpaceQuestion) {
    // A terminal's answer is read. A script without --yes gets "cancel" printed as its answer
    // together with the free and needed figures. With --yes the answer is "ok" without figures,
    // even when the input says "c".
    const struct {
        bool yes;
        bool terminal;
        const char* input;
        int code;
        const char* shown;
        bool figures;
    } cases[] = {
        {false, true, "c\n", ExitCode::Aborted, "Not enough space [O/c] ", false},
        {false, true, "o\n", ExitCode::Finished, "Not enough space [O/c] ", false},
        {false, false, "o\n", ExitCode::Aborted, "Not enough space [O/c] cancel\n", true},
        {false, false, "", ExitCode::Aborted, "Not enough space [O/c] cancel\n", true},
        {true, false, "c\n", ExitCode::Finished, "Not enough space [O/c] ok\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.terminal ? " terminal" : " script"));
        options_ = {};
        options_.assumeYes = c.yes;
        // Setting the folder makes the figures name the test's directory.
        options_.folder = dir_.path().string();
        input_.reset();
        Prepare("", c.input, c.terminal);
        Presets("acme", "bob", "pw");
        control_->askDiskSpace = true;
        EXPECT_EQ(workflow_->Run(), c.code);
        const std::string err = err_.str();
        EXPECT_TRUE(err.starts_with(c.shown)) << err;
        const std::string figures =
            " free in " + dir_.path().string() + ", 1.5 MB needed (--yes goes on anyway)\n";
        EXPECT_EQ(err.find(figures) != std::string::npos, c.figures) << err;
        TearDown();
        SetUp();
        out_.str("");
        err_.str("");
    }
}

// The worker's question is shown by the render loop's thread: the live line goes first, the answer
// is read there, and the worker gets it.
struct WorkerQuestionCase {
    const char* name;
    const char* input;
    int answer;
    int exitCode;
};

// Runs the same body once for each answer given in INSTANTIATE_TEST_SUITE_P below.
class ConsoleWorkflowQuestionTest : public ConsoleWorkflowTest,
                                    public ::testing::WithParamInterface<WorkerQuestionCase> {};

// Both input and output count as a terminal here, so the question is read and its answer reaches
// the worker. Everything after the last Verify line is searched for the erase and then the
// question.
TEST_P(ConsoleWorkflowQuestionTest, TheWorkersQuestionIsAskedBetweenTwoStatusLines) {
    const WorkerQuestionCase& c = GetParam();
    terminalOutput_ = true;
    Prepare("", c.input, true);
    Presets("acme", "bob", "pw");
    control_->askUnpackSpace = true;
    EXPECT_EQ(workflow_->Run(), c.exitCode);
    EXPECT_EQ(control_->unpackAnswer.load(), c.answer);
    const std::string out = out_.str();
    // The live line of the step before was cleared before the question went to the terminal.
    const std::size_t verify = out.rfind("\rVerify");
    ASSERT_NE(verify, std::string::npos) << out;
    EXPECT_NE(out.find("\r\x1b[K", verify), std::string::npos) << out;
    EXPECT_NE(out.find("Not enough space to unpack [O/c] ", verify), std::string::npos) << out;
}

// The space to unpack may fill the disk: a script's "ok" is not taken without --yes.
TEST_F(ConsoleWorkflowTest, WithoutAPersonTheUnpackQuestionIsAnsweredNo) {
    // The script's "ok" stays unread, as Rest shows. The worker gets Cancel, and the run ends as
    // Failed.
    Prepare("", "ok\n", false);
    Presets("acme", "bob", "pw");
    control_->askUnpackSpace = true;
    EXPECT_EQ(workflow_->Run(), ExitCode::Failed);
    EXPECT_EQ(control_->unpackAnswer.load(), MessageBoxAnswer::Cancel);
    EXPECT_NE(err_.str().find("Not enough space to unpack [O/c] cancel\nwendra-cli: no terminal to ask at"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(Rest(), "ok\n");
}

// The case's name field becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConsoleWorkflowQuestionTest,
    ::testing::Values(WorkerQuestionCase{"Cancel", "cancel\n", MessageBoxAnswer::Cancel, ExitCode::Failed},
                      WorkerQuestionCase{"Ok", "ok\n", MessageBoxAnswer::Ok, ExitCode::Finished}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGTERM (a shutdown, say) stops without asking and keeps what is downloaded for the next run.
TEST_F(ConsoleWorkflowTest, SigtermStopsAndKeepsWithoutReadingAnAnswer) {
    // The fake worker holds in the download, and SIGTERM is sent once the hold is drawn. The
    // result is one pause, one exit query and no cleanup.
    Prepare(kTwoVariants, "n\n", false);
    Presets("acme", "bob", "pw");
    control_->plan = FakeControl::Plan::kHoldInDownload;
    const int code = RunWith([this] {
        WaitForHold();
        workflow_->OnSignal(SIGTERM);
    });
    EXPECT_EQ(code, ExitCode::Aborted);
    EXPECT_EQ(control_->pauseCalls.load(), 1);
    EXPECT_EQ(control_->queryExitCalls.load(), 1);
    EXPECT_FALSE(control_->cleanedUp.load());
    EXPECT_EQ(Rest(), "n\n");  // the script's answer was not needed
    // The stop is said, once, as the last line.
    const std::string stopped = "Download of the installation with update 5 stopped.\n";
    const std::string out = out_.str();
    ASSERT_GE(out.size(), stopped.size()) << out;
    EXPECT_EQ(out.substr(out.size() - stopped.size()), stopped) << out;
    // find returning the final position shows the stop message appears only once.
    EXPECT_EQ(out.find(stopped), out.size() - stopped.size()) << out;
}

// Ctrl-C pauses the worker and asks; each answer does what it says, and the default loses nothing.
TEST_F(ConsoleWorkflowTest, CtrlCPausesAndAsks) {
    // After Ctrl-C, "c" or an empty line continues to Finished. "k" and a second interrupt keep
    // the files and abort. "delete" aborts and cleans up. The answer taken is echoed after the
    // question on the error stream.
    const struct {
        const char* input;
        bool secondInterrupt;
        int code;
        bool cleanedUp;
        const char* echo;
    } cases[] = {
        {"c\n", false, ExitCode::Finished, false, "continue"},
        {"\n", false, ExitCode::Finished, false, "continue"},
        {"k\n", false, ExitCode::Aborted, false, "keep"},
        {"delete\n", false, ExitCode::Aborted, true, "delete"},
        {"", true, ExitCode::Aborted, false, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Every read is interrupted: a second Ctrl-C at the question.
        if (c.secondInterrupt) input_ = std::make_unique<InterruptedInput>();
        Prepare(kTwoVariants, c.input, false);
        Presets("acme", "bob", "pw");
        control_->plan = FakeControl::Plan::kHoldInDownload;
        // After the signal, the driver waits for the pause, then until either a close is requested
        // or the loop is idle again. Only then does it release the held worker, so Run can return.
        const int code = RunWith([&] {
            WaitForHold();
            workflow_->OnSignal(SIGINT);
            // Paused while the question waits.
            for (int i = 0; i < 10000 && control_->pauseCalls.load() == 0; ++i)
                std::this_thread::sleep_for(1ms);
            // Answered: the run ends, or the loop waits again with the worker held.
            bool settled = false;
            for (int i = 0; i < 1000 && !settled; ++i)
                settled = frontEnd_->IsCloseRequested() || frontEnd_->GetUpdateWaiter().WaitUntilIdle(10ms);
            EXPECT_TRUE(settled);
            control_->Release();
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(control_->pauseCalls.load(), 1);
        EXPECT_EQ(control_->cleanedUp.load(), c.cleanedUp);
        const std::string asked = "d: stop and delete it [C/k/d] " + std::string(c.echo) + "\n";
        EXPECT_NE(err_.str().find(asked), std::string::npos) << err_.str();
        EXPECT_EQ(out_.str().find("[C/k/d]"), std::string::npos) << "questions are no results";
        TearDown();
        SetUp();
        // Reset so the next case's Prepare builds a fresh stream input instead of keeping
        // InterruptedInput.
        input_.reset();
        out_.str("");
        err_.str("");
    }
}

// A failure in the verify step shows the error on the error stream, gives no completion message
// and leaves the files in place.
TEST_F(ConsoleWorkflowTest, AFailedStepEndsWithTheFailureCode) {
    Prepare("", "", false);
    Presets("acme", "bob", "pw");
    control_->plan = FakeControl::Plan::kFailInVerify;
    EXPECT_EQ(workflow_->Run(), ExitCode::Failed);
    EXPECT_EQ(err_.str(), "An error has occurred! (3301)\n");
    EXPECT_EQ(out_.str().find("Download completed"), std::string::npos);
    // The partial files stay for the next run to resume.
    EXPECT_FALSE(control_->cleanedUp.load());
}

// No login is made; the front end writes a page and the output gives its file URL.
TEST_F(ConsoleWorkflowTest, ForgotPassword) {
    options_.forgotPassword = true;
    Prepare(kTwoVariants, "", false);
    EXPECT_EQ(workflow_->Run(), ExitCode::Finished);
    EXPECT_TRUE(control_->logins.empty());
    ASSERT_FALSE(frontEnd_->GetLastPage().empty());
    EXPECT_EQ(out_.str(), "Password forgotten: file://" + frontEnd_->GetLastPage().string() + "\n");
}

// Code 3 from the service ends as LoginFailed with the connection message. A configuration without
// the forgotten-password service makes the request a usage error.
TEST_F(ConsoleWorkflowTest, ForgotPasswordFailsOrIsNotOffered) {
    options_.forgotPassword = true;
    Prepare(kTwoVariants, "", false);
    control_->forgotCode = 3;
    EXPECT_EQ(workflow_->Run(), ExitCode::LoginFailed);
    EXPECT_EQ(err_.str(), "There has been a problem with the Internet connection\n");
    TearDown();
    SetUp();
    err_.str("");
    Prepare("", "", false);
    EXPECT_EQ(workflow_->Run(), ExitCode::Usage);
    EXPECT_NE(err_.str().find("no page for a forgotten password"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace wendra::cli
