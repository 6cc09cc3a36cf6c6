/*
 * Starts the whole application inside the test process and checks what start-up puts in place.
 * This covers loading the configuration and its failures, presets from options or from outside,
 * the choice of language, the default download folder, the beta flag, logging of the environment
 * and the minimum system version. Start prepends the program name, connects a recording front end
 * that collects message boxes and answers questions, and checks InitInstance's result.
 * RecordedNotifications objects capture log lines as "LEVEL|text"; the loops make one per case so
 * each case sees only its own lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/BuildInfo.h"
#include "app/Recorders.h"
#include "app/ScopedEnvironment.h"
#include "app/WendraApp.h"
#include "base/ErrorHandlerSlot.h"
#include "base/ErrorNull.h"
#include "base/NotificationHandler.h"
#include "config/ConfigFixture.h"
#include "core/WorkflowStates.h"
#include "services/PresetPassword.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::RecordedNotifications;
using test::RecordingFrontEnd;
using test::ScopedEnvironment;
using test::TempDir;

// Matches whole lines only, not parts of a line.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs the start-up in this process with a clean environment: TMPDIR and HOME in a fresh folder,
// no locale, and optionally a configuration of the test's own (WENDRA_CONFIG).
class AssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first so locale or configuration variables of the calling shell cannot change
        // the cases.
        environment_.Clean();
        // The log file that EncipheredPasswordPreset reads afterwards is looked for in this
        // folder.
        environment_.Set("TMPDIR", dir_.path().c_str());
        fs::create_directory(home_);
        environment_.Set("HOME", home_.c_str());
    }

    // A configuration document of global properties.
    void UseConfiguration(const std::string& properties) {
        // Called once per loop case, so each call replaces the previous case's configuration.
        const fs::path file = test::WriteSealedConfiguration(dir_, test::ConfigurationXml(properties));
        environment_.Set("WENDRA_CONFIG", file.c_str());
    }

    std::unique_ptr<CWendraApp> Start(std::vector<std::string> options, bool expectStarted = true) {
        // CCommandLine never reads the first argument as an option, so the program name has to
        // fill that place.
        options.insert(options.begin(), "wendra-cli");
        auto app = std::make_unique<CWendraApp>(CCommandLine(options));
        // Connected before InitInstance so boxes shown during start-up are recorded too.
        app->GetView().SetFrontEnd(&frontEnd_);
        // EXPECT rather than ASSERT, so the application is returned even when start-up fails and
        // the failure tests can inspect it.
        EXPECT_EQ(app->InitInstance(), expectStarted) << ::testing::PrintToString(options);
        return app;
    }

    TempDir dir_;
    fs::path home_ = dir_ / "home";
    ScopedEnvironment environment_;
    RecordingFrontEnd frontEnd_;
    RecordedNotifications log_;
};

TEST_F(AssemblyTest, BuiltInConfigurationIsLoadedAndNamed) {
    // Counted first because targets other than the application's may already be registered.
    const std::size_t targetsBefore = theNotificationHandler.GetTargetCount();
    {
        auto app = Start({});
        EXPECT_TRUE(Contains(log_.Lines(), "INFO|ORVA Download"));
        // No locale and no -S option, so captions come in English.
        EXPECT_EQ(app->GetErrorHandler()->GetCaption(), "An error has occurred!");  // default language en
        EXPECT_EQ(app->GetView().GetBackgroundColour(), CWendraView::kWhite);
        EXPECT_TRUE(frontEnd_.boxes.empty());

        // The handler is in force and known to the data.
        EXPECT_EQ(theErrorHandler.Get(), app->GetErrorHandler());
        // Error answers 0 and leaves the code both in the data and in the log.
        EXPECT_EQ(theErrorHandler->Error(3009), 0);
        EXPECT_EQ(app->GetData().GetLastErrorCode(), 3009);
        EXPECT_TRUE(Contains(log_.Lines(), "ERROR|An error has occurred! (3009)"));

        // Log target and the view's collector are registered; the collector sees what comes
        // after start-up at STEP and above.
        EXPECT_EQ(theNotificationHandler.GetTargetCount(), targetsBefore + 2);
        theNotificationHandler.Notify("later warning", LogLevel::Warning);
        // Detail lies below STEP, so the collector must not keep it.
        theNotificationHandler.Notify("later detail", LogLevel::Detail);
        const std::vector<std::string> collected = app->GetView().GetNotificationCollector().GetLines();
        EXPECT_TRUE(Contains(collected, "later warning"));
        EXPECT_FALSE(Contains(collected, "later detail"));
        EXPECT_EQ(app->ExitInstance(), 0);
    }
    // Gone with the application: nothing reaches its objects any more.
    EXPECT_EQ(theNotificationHandler.GetTargetCount(), targetsBefore);
    // With the application destroyed at the brace above, the slot falls back to the null handler,
    // which still answers 0.
    EXPECT_EQ(theErrorHandler.Get(), &CErrorNull::Instance());
    EXPECT_EQ(theErrorHandler->Error(1001), 0);
}

TEST_F(AssemblyTest, ProgramFolderIsTheExecutablesFolder) {
    auto app = Start({});
    // Both sides are made canonical so symbolic links or path spellings cannot fail the
    // comparison.
    EXPECT_EQ(fs::weakly_canonical(app->GetData().GetProgramFolder()), fs::weakly_canonical(WENDRA_BIN_DIR));
}

TEST_F(AssemblyTest, PresetsFromTheCommandLine) {
    constexpr std::uint64_t kMiB = 1'048'576;
    // With "-U" followed by "-Pp w" the user stays empty, because the next argument is an option.
    // "-M 5000" is clamped to 1000 MiB, while "-M 0" and a bare "-M" turn the mode on at 10 MiB. A
    // rejected -E value leaves the password empty.
    const struct {
        std::vector<std::string> options;
        const char* company;
        const char* user;
        const char* password;
        std::uint64_t multiRequestSize;  // 0: mode off
    } cases[] = {
        {{}, "", "", "", 0},
        {{"-A", "acme", "-U", "bob", "-P", "pw"}, "acme", "bob", "pw", 0},
        {{"-Aacme", "-U", "-Pp w"}, "acme", "", "p w", 0},
        {{"-P", "pw", "-E", "0011AABBCCDDEEFF"}, "", "", "pw", 0},  // E only without P
        {{"-E", "0011AABBCCDDEEFG"}, "", "", "", 0},                // no hexadecimal text
        {{"-E", "0011AABBCCDD"}, "", "", "", 0},                    // no whole block
        {{"-M", "3"}, "", "", "", 3 * kMiB},
        {{"-M", "5000"}, "", "", "", 1000 * kMiB},
        {{"-M", "0"}, "", "", "", 10 * kMiB},
        {{"-M"}, "", "", "", 10 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        RecordedNotifications log;
        auto app = Start(c.options);
        std::string value;
        app->GetData().GetCompanyId(value);
        EXPECT_EQ(value, c.company);
        app->GetData().GetUserName(value);
        EXPECT_EQ(value, c.user);
        app->GetData().GetPassword(value);
        EXPECT_EQ(value, c.password);
        // Seeded with values the getters must overwrite, so an untouched output cannot pass.
        bool multiRequest = true;
        std::uint64_t size = 1;
        app->GetData().GetMultiRequest(multiRequest);
        app->GetData().GetMultiRequestSize(size);
        EXPECT_EQ(multiRequest, c.multiRequestSize != 0);
        EXPECT_EQ(size, c.multiRequestSize);
        // No line may echo the start of any -E value, whether it was accepted or not.
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("0011AABB"), std::string::npos) << line;
    }
}

// The enciphered password preset: what the maker's tool makes for -E comes out as the password,
// and neither form reaches the log.
TEST_F(AssemblyTest, EncipheredPasswordPreset) {
    const struct {
        const char* password;
        std::vector<std::string> before;  // options before -E
    } cases[] = {
        {"s3cret", {}},
        {"exactly8", {"-L", "trace"}},
        {"Pässwort mit Leerzeichen und einer Länge über zwei Blöcke", {"-Ltrace", "-A", "acme"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // Makes the hexadecimal form that the application is expected to accept after -E.
        const std::string hex = EncipherPresetPassword(c.password);
        ASSERT_FALSE(hex.empty());
        std::vector<std::string> options = c.before;
        options.insert(options.end(), {"-E", hex});
        RecordedNotifications log;
        auto app = Start(options);
        std::string password;
        app->GetData().GetPassword(password);
        EXPECT_EQ(password, c.password);
        const std::vector<std::string> lines = log.Lines();
        for (const std::string& line : lines) {
            // Searches for the first sixteen characters, not the whole value, so even a partial
            // echo is caught.
            EXPECT_EQ(line.find(hex.substr(0, 16)), std::string::npos) << line;
            EXPECT_EQ(line.find(c.password), std::string::npos) << line;
        }
        // The log file is read only after ExitInstance, so shutdown has had its chance to write to
        // it as well.
        app->ExitInstance();
        // The log file holds neither either.
        const std::string file = test::ReadFileOrEmpty(dir_ / "WendraLog.txt");
        EXPECT_EQ(file.find(hex.substr(0, 16)), std::string::npos);
        EXPECT_EQ(file.find(c.password), std::string::npos);
    }
    // -P wins over -E.
    auto app = Start({"-E", EncipherPresetPassword("from E"), "-P", "from P"});
    std::string password;
    app->GetData().GetPassword(password);
    EXPECT_EQ(password, "from P");
}

// A password handed over outside the command line (the environment) is the preset unless the
// command line names one, and never reaches the log.
TEST_F(AssemblyTest, PasswordPresetFromOutsideTheCommandLine) {
    const struct {
        std::vector<std::string> options;
        const char* password;
    } cases[] = {
        {{"-L", "trace"}, "from outside"},
        {{"-P", "from P"}, "from P"},
        {{"-E", EncipherPresetPassword("from E")}, "from E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        RecordedNotifications log;
        std::vector<std::string> options = c.options;
        options.insert(options.begin(), "wendra-cli");
        // Built by hand instead of through Start, because SetPasswordPreset must come before
        // InitInstance and Start calls InitInstance at once.
        auto app = std::make_unique<CWendraApp>(CCommandLine(options));
        app->GetView().SetFrontEnd(&frontEnd_);
        app->SetPasswordPreset("from outside");
        ASSERT_TRUE(app->InitInstance());
        std::string password;
        app->GetData().GetPassword(password);
        EXPECT_EQ(password, c.password);
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("from outside"), std::string::npos) << line;
    }
}

// The controller, the data and the view reach each other once the application is assembled.
TEST_F(AssemblyTest, CoreObjectsAreWired) {
    auto app = Start({"-S", "en"});
    EXPECT_EQ(app->GetView().GetControl(), &app->GetControl());
    EXPECT_EQ(app->GetView().GetData(), &app->GetData());
    // The data asks the controller about a new download folder: nothing is offered yet, so the
    // required space is unknown (3010) and the folder is refused.
    const fs::path folder = dir_ / "chosen";
    fs::create_directory(folder);
    // No download is offered yet, so the controller cannot tell the space needed.
    EXPECT_FALSE(app->GetData().SetDownloadFolder(folder.string()));
    EXPECT_EQ(app->GetData().GetLastErrorCode(), 3010);
    // The controller's answers come through the view's front end: the question when leaving a
    // running download.
    ASSERT_TRUE(app->GetData().SetState(State::Running));
    // Answering No keeps the program running and must produce exactly one YesNo box.
    frontEnd_.answer = MessageBoxAnswer::No;
    EXPECT_FALSE(app->GetControl().QueryExit());
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::YesNo);
    EXPECT_EQ(app->ExitInstance(), 0);
}

TEST_F(AssemblyTest, LanguageFromOptionOrLocale) {
    // -S overrides the environment, and then no locale line is logged. LANGUAGE's first entry
    // beats LANG. "C.UTF-8" in LC_ALL also beats LANG but names no language, so captions stay
    // English.
    const struct {
        std::vector<std::string> options;
        std::vector<std::pair<const char*, const char*>> environment;
        const char* language;
        const char* localeLine;  // nullptr: none logged
        const char* caption;
    } cases[] = {
        {{}, {}, "", nullptr, "An error has occurred!"},
        {{"-S", "de"}, {}, "de", nullptr, "Ein Fehler ist aufgetreten!"},
        {{}, {{"LANG", "de_DE.UTF-8"}}, "de", "INFO|LANG=de_DE.UTF-8 iso=de", "Ein Fehler ist aufgetreten!"},
        {{"-S", "en"}, {{"LANG", "de_DE.UTF-8"}}, "en", nullptr, "An error has occurred!"},
        {{},
         {{"LANGUAGE", "fr:de"}, {"LANG", "de_DE.UTF-8"}},
         "fr",
         "INFO|LANGUAGE=fr iso=fr",
         "Une erreur s'est produite\xC2\xA0!"},
        {{},
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
         "",
         "INFO|LC_ALL=C.UTF-8 iso=",
         "An error has occurred!"},
        {{}, {{"LC_MESSAGES", "POSIX"}}, "", "INFO|LC_MESSAGES=POSIX iso=", "An error has occurred!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // Declared inside the loop so each case's variables last only for that case.
        ScopedEnvironment environment;
        for (const auto& [name, value] : c.environment)
            environment.Set(name, value);
        RecordedNotifications log;
        auto app = Start(c.options);
        EXPECT_EQ(app->GetData().GetLanguage(), c.language);
        bool logged = false;
        for (const std::string& line : log.Lines()) {
            if (line.find(" iso=") != std::string::npos) {
                // Each line containing " iso=" must equal the expected one; when none is expected
                // it is compared with "" and fails.
                EXPECT_EQ(c.localeLine != nullptr ? std::string(c.localeLine) : std::string(), line);
                logged = true;
            }
        }
        EXPECT_EQ(logged, c.localeLine != nullptr);
        EXPECT_EQ(app->GetErrorHandler()->GetCaption(), c.caption);
    }
}

TEST_F(AssemblyTest, DefaultDownloadFolder) {
    fs::create_directory(home_ / "Downloads");
    fs::create_directory(dir_ / "elsewhere");
    {
        // XDG_DOWNLOAD_DIR wins although HOME/Downloads exists as well.
        ScopedEnvironment environment("XDG_DOWNLOAD_DIR", (dir_ / "elsewhere").c_str());
        auto app = Start({});
        std::string folder;
        app->GetData().GetDownloadFolder(folder);
        EXPECT_EQ(folder, (dir_ / "elsewhere").string());
    }
    {
        // Without the variable, the Downloads folder under the HOME set in SetUp is used.
        auto app = Start({});
        std::string folder;
        app->GetData().GetDownloadFolder(folder);
        EXPECT_EQ(folder, (home_ / "Downloads").string());
    }
}

TEST_F(AssemblyTest, ConfigurationFromTheEnvironmentReplacesTheBuiltInOne) {
    UseConfiguration(R"(<property name="Application.Name" value="Staging Download"/>)");
    auto app = Start({});
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "INFO|Staging Download"));
    // The configured name replaces the built-in one, which must not appear at all.
    EXPECT_FALSE(Contains(lines, "INFO|ORVA Download"));
}

TEST_F(AssemblyTest, UnreadableConfigurationStopsWith1001) {
    const struct {
        const char* name;
        std::string bytes;  // empty: the file does not exist
    } cases[] = {
        {"damaged", "this is not a packed configuration"},
        {"truncated", std::string("\x40\x00\x00\x00\x01\x02\x03", 7)},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / c.name;
        // The "missing" case writes nothing, so WENDRA_CONFIG names a file that does not exist.
        if (!c.bytes.empty()) test::WriteFileBytes(file, c.bytes);
        ScopedEnvironment environment("WENDRA_CONFIG", file.c_str());
        frontEnd_.boxes.clear();
        RecordedNotifications log;
        // All three cases must fail start-up with the same error 1001 and a single error box.
        auto app = Start({}, false);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(Contains(lines, "ERROR|initialization of the data provider failed (1001)"));
        EXPECT_FALSE(Contains(lines, "INFO|ORVA Download"));
        ASSERT_EQ(frontEnd_.boxes.size(), 1u);
        EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::IconError);
        EXPECT_EQ(frontEnd_.boxes[0].text, "initialization of the data provider failed (1001)");
        // No configuration, so no configured name: the build's product name.
        EXPECT_EQ(frontEnd_.boxes[0].caption, build::kProductName);
        EXPECT_EQ(app->GetErrorHandler()->GetLastErrorCode(), 1001u);
        // ExitInstance still returns 0 after a failed start.
        EXPECT_EQ(app->ExitInstance(), 0);
    }
}

TEST_F(AssemblyTest, EnvironmentOtherThanProductionIsLogged) {
    const struct {
        const char* property;  // nullptr: absent
        bool logged;
    } cases[] = {{"PROD", false},  {"prod", false},   {"Prod", false}, {"", false},
                 {nullptr, false}, {"Staging", true}, {"PROD2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property != nullptr ? c.property : "(absent)");
        std::string properties = R"(<property name="Application.Name" value="Env Test"/>)";
        if (c.property != nullptr)
            properties += std::string(R"(<property name="Environment" value=")") + c.property + "\"/>";
        UseConfiguration(properties);
        RecordedNotifications log;
        auto app = Start({});
        const std::vector<std::string> lines = log.Lines();
        // The Environment line, if logged, must directly follow the name line; otherwise the name
        // line must be the last one.
        const auto name = std::find(lines.begin(), lines.end(), "INFO|Env Test");
        ASSERT_NE(name, lines.end());
        if (c.logged) {
            ASSERT_NE(name + 1, lines.end());
            EXPECT_EQ(*(name + 1), std::string("INFO|") + c.property);
        } else {
            // Google Test streams the message only on failure, so *(name + 1) is read only when it
            // exists.
            EXPECT_TRUE(name + 1 == lines.end()) << *(name + 1);
        }
    }
}

TEST_F(AssemblyTest, BetaFromOptionOrConfiguration) {
    // -B forces beta even when the configuration says false, "1" counts as true, and a lower-case
    // "-b" is a different option.
    const struct {
        const char* configured;  // Download.Beta, nullptr: absent
        std::vector<std::string> options;
        bool beta;
    } cases[] = {
        {nullptr, {}, false}, {"false", {}, false}, {nullptr, {"-B"}, true},  {"false", {"-B"}, true},
        {"true", {}, true},   {"1", {}, true},      {nullptr, {"-b"}, false},  // another option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::string properties = R"(<property name="Application.Name" value="Beta Test"/>)";
        if (c.configured != nullptr)
            properties += std::string(R"(<property name="Download.Beta" value=")") + c.configured + "\"/>";
        UseConfiguration(properties);
        RecordedNotifications log;
        auto app = Start(c.options);
        EXPECT_EQ(Contains(log.Lines(), "INFO|secure update BETA download"), c.beta);
        // Seeded with the opposite value so GetBeta must write it.
        bool beta = !c.beta;
        app->GetData().GetBeta(beta);
        EXPECT_EQ(beta, c.beta);
    }
}

TEST_F(AssemblyTest, SystemOlderThanTheConfiguredMinimumStopsWith1002) {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    // The cases are built around the running system's own version, so the test holds on any
    // machine.
    ASSERT_TRUE(CWendraApp::GetSystemVersion(major, minor));
    const std::string running = std::to_string(major) + "." + std::to_string(minor);
    const struct {
        // A minimum equal to or below the running version passes, and ',' and '/' are accepted as
        // separators. A bare next major is shown as "major.0".
        std::string minimum;   // "<absent>": no property
        std::string required;  // as the detail shows it; empty: passes
    } cases[] = {
        {"<absent>", ""},
        {running, ""},
        {std::to_string(major), ""},
        {std::to_string(major) + "," + std::to_string(minor), ""},
        {std::to_string(major + 1), std::to_string(major + 1) + ".0"},
        {std::to_string(major) + "/" + std::to_string(minor + 1),
         std::to_string(major) + "." + std::to_string(minor + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        std::string properties = R"(<property name="Application.Name" value="OS Test"/>
                                    <property name="Application.ProductName" value="Test Product"/>)";
        if (c.minimum != "<absent>")
            properties += R"(<property name="Application.MinimumOSVersion" value=")" + c.minimum + "\"/>";
        UseConfiguration(properties);
        frontEnd_.boxes.clear();
        RecordedNotifications log;
        const bool passes = c.required.empty();
        // "-S en" fixes the box text to English.
        auto app = Start({"-S", "en"}, passes);
        const std::string error =
            "ERROR|windows version too low (1002) [\"" + running + " < " + c.required + "\"]";
        EXPECT_EQ(Contains(log.Lines(), error), !passes);
        if (passes) {
            EXPECT_TRUE(frontEnd_.boxes.empty());
            continue;
        }
        ASSERT_EQ(frontEnd_.boxes.size(), 1u);
        EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::IconError);
        EXPECT_EQ(
            frontEnd_.boxes[0].text,
            "The installed version of Windows is not supported by Test Product. Download is therefore not "
            "possible.");
        // The caption comes from Application.Name, while the text uses Application.ProductName.
        EXPECT_EQ(frontEnd_.boxes[0].caption, "OS Test");
        EXPECT_EQ(app->GetData().GetLastErrorCode(), 1002);
    }
}

}  // namespace
}  // namespace wendra
