// The controller's workflow operations that need no worker: disk space, what there is to
// download, log-in preconditions, the variants' display texts, other programs, the language and
// the clean-up of superseded files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ScopedEnvironment.h"
#include "core/ControlFixture.h"
#include "core/ControlServicesKit.h"
#include "core/WorkflowStates.h"
#include "support/FaultServer.h"
#include "util/DownloadFolder.h"
#include "util/WrittenFiles.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Online;
using test::ReadFileOrEmpty;
using test::WriteFileBytes;

// Exact, whole-line match by linear search; an empty vector gives false, and a line that only
// contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every controller test starts from the shared fixture's set-up and a Load with an empty
// configuration snippet; tests that need properties or another language call Load again, which
// replaces the loaded data.
class WendraControl : public test::ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        Load("");
    }
};

// ---- disk space ----

class WendraControlDiskSpace : public WendraControl {
protected:
    // With one update of size "1000" and a space factor of 3.0, the required space is 3000 bytes.
    // The real disk query is replaced, so each case decides the figures and the error the
    // controller sees.
    void SetUp() override {
        WendraControl::SetUp();
        Describe("", Online(7, "upd-7.enc", "released", "1000"));
        Data().SetSpaceFactor(3.0);  // 3000 bytes required
        // The lambda reads figures_ and queryError_ at call time, so a test may change them
        // between CheckDiskSpace calls without installing it again; each call appends the folder
        // it was asked about to queried_.
        Control().SetDiskSpaceQuery([this](const std::string& folder, CWendraControl::DiskSpace& space) {
            queried_.push_back(folder);
            space = figures_;
            return queryError_;
        });
    }

    // Copied into the controller's DiskSpace on every query; a zero available field means a full
    // disk.
    CWendraControl::DiskSpace figures_;
    // Non-zero is taken as an errno-style failure of the query and becomes error 3011.
    int queryError_ = 0;
    // Grows by one entry per query, so back() is the folder of the latest check and empty() proves
    // no query happened.
    std::vector<std::string> queried_;
};

// Worked cases against 3000 required: 3000 or more passes silently. 2999 lacks 1 byte, so error
// 3012 is reported and a box shown; Ok goes on (true), Cancel stops (false). 0 lacks 3000 bytes,
// shown as "3 KB". A query failure gives 3011 and false even though the answer is Ok, because no
// box is shown.
TEST_F(WendraControlDiskSpace, EnoughIsExactlyTheRequiredSpace) {
    const struct {
        std::uint64_t available;
        int queryError;
        int answer;
        bool result;
        const char* missing;  // nullptr: no box
        std::vector<int> errors;
    } cases[] = {
        {3000, 0, MessageBoxAnswer::Cancel, true, nullptr, {}},
        {1'000'000, 0, MessageBoxAnswer::Cancel, true, nullptr, {}},
        {2999, 0, MessageBoxAnswer::Ok, true, "1 Byte", {3012}},  // the user goes on despite it
        {2999, 0, MessageBoxAnswer::Cancel, false, "1 Byte", {3012}},
        {0, 0, MessageBoxAnswer::Cancel, false, "3 KB", {3012}},
        {1'000'000, EIO, MessageBoxAnswer::Ok, false, nullptr, {3011}},
    };
    // Each case builds its own error and notification recorders, and only this case's codes and
    // log lines are compared with its expectations.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        test::RecordedErrors errors;
        test::RecordedNotifications log;
        frontEnd_.boxes.clear();
        frontEnd_.answer = c.answer;
        // Fields in order: available to the user, free to the system, total. The system figure is
        // always 2000 above the user's, which the log line below repeats as "system=".
        figures_ = {c.available, c.available + 2000, 9000};
        queryError_ = c.queryError;
        EXPECT_EQ(Control().CheckDiskSpace(), c.result);
        // The folder reaches the query with a trailing slash appended.
        EXPECT_EQ(queried_.back(), dl_.string() + "/");
        EXPECT_EQ(errors.Codes(), c.errors);
        if (c.missing == nullptr) {
            EXPECT_TRUE(frontEnd_.boxes.empty());
            continue;
        }
        // The text of the first report is the same missing amount as in the box, for example "1
        // Byte" for 2999 available.
        EXPECT_EQ(errors.Reports()[0].second, c.missing);
        ASSERT_EQ(frontEnd_.boxes.size(), 1u);
        EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::OkCancel | MessageBoxType::IconExclamation);
        EXPECT_EQ(
            frontEnd_.boxes[0].text,
            std::string("*Nicht genügend Speicherplatz vorhanden! Es werden ") + c.missing + " benötigt!");
        // Only cases with a box get here, so available is below 3000 and the subtraction cannot
        // wrap. The log gives bytes: 1 for 2999, 3000 for 0, while the box shows "3 KB".
        const std::uint64_t missing = 3000 - c.available;
        EXPECT_TRUE(Contains(log.Lines(), "INFO|" + std::to_string(missing) +
                                              " byte (required=3000, user=" + std::to_string(c.available) +
                                              ", system=" + std::to_string(c.available + 2000) +
                                              ", total=9000)"));
    }
}

// Each missing input stops the check before the next one is used: no folder gives false with no
// report, a folder that does not exist gives 3018, and no description gives 3010 without querying
// the disk.
TEST_F(WendraControlDiskSpace, StopsAtTheFirstUnknown) {
    // No folder chosen: nothing to check, nothing to report.
    Data().SetDefaultDownloadFolder("");
    EXPECT_FALSE(Control().CheckDiskSpace());
    EXPECT_TRUE(errors_.Reports().empty());
    // A folder that does not exist.
    Data().SetDefaultDownloadFolder((dir_ / "missing").string());
    EXPECT_FALSE(Control().CheckDiskSpace());
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3018});
    // Nothing offered: the required space is unknown.
    Load("");
    // This lambda only records the call, so an empty queried_ afterwards proves the disk was never
    // asked once the size was unknown.
    Control().SetDiskSpaceQuery([this](const std::string& folder, CWendraControl::DiskSpace&) {
        queried_.push_back(folder);
        return 0;
    });
    queried_.clear();
    EXPECT_FALSE(Control().CheckDiskSpace());
    // errors_ spans the whole test, so the earlier 3018 stays in front of the new 3010.
    EXPECT_EQ(errors_.Codes(), (std::vector<int>{3018, 3010}));
    EXPECT_TRUE(queried_.empty());
    EXPECT_TRUE(frontEnd_.boxes.empty());
}

// Every selected variant lands in the download folder, not only the current one.
TEST_F(WendraControlDiskSpace, TheRequiredSpaceCoversEverySelectedVariant) {
    // Two variants of 1000 and 2000 bytes, with a factor of 1.0, need 3000 bytes together,
    // although only north is current.
    Load(R"(<property name="Download.Variants"><item value="north"/><item value="south"/></property>)");
    Control().SetDiskSpaceQuery([this](const std::string&, CWendraControl::DiskSpace& space) {
        space = figures_;
        return 0;
    });
    Describe("north", Online(7, "north-7.enc", "released", "1000"));
    Describe("south", Online(4, "south-4.enc", "released", "2000"));
    Data().SetSpaceFactor(1.0);
    Data().SetSelectedVariants({"north", "south"});
    // The current variant is set before the check; the later assertion shows that summing over all
    // selected variants leaves it on north.
    Data().SelectVariant("north");
    frontEnd_.answer = MessageBoxAnswer::Cancel;
    figures_.available = 3000;
    EXPECT_TRUE(Control().CheckDiskSpace());
    figures_.available = 2999;
    EXPECT_FALSE(Control().CheckDiskSpace());
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);
    // 2999 available against 3000 required: the box names exactly 1 byte missing.
    EXPECT_NE(frontEnd_.boxes[0].text.find(" 1 Byte "), std::string::npos);
    // The current variant is the one chosen before.
    EXPECT_EQ(Data().GetCurrentVariantData().GetName(), "north");
    // One variant selected: its own size counts.
    Data().SetSelectedVariants({"north"});
    // With only north selected, 1000 bytes suffice, so south's 2000 no longer count.
    figures_.available = 1000;
    EXPECT_TRUE(Control().CheckDiskSpace());
}

// The folder the user chooses is checked through the data; a refused folder is not taken.
TEST_F(WendraControlDiskSpace, TheDataAsksTheControllerWhenTheFolderIsSet) {
    // Setting the folder runs the disk check on the new folder. 10 bytes against 3000 required,
    // with Cancel, makes SetDownloadFolder return false and keep the previous folder.
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    figures_.available = 10;
    frontEnd_.answer = MessageBoxAnswer::Cancel;
    EXPECT_FALSE(Data().SetDownloadFolder(other.string()));
    std::string folder;
    Data().GetDownloadFolder(folder);
    EXPECT_EQ(folder, dl_.string());
    EXPECT_EQ(queried_.back(), other.string() + "/");
    figures_.available = 3000;
    EXPECT_TRUE(Data().SetDownloadFolder(other.string()));
    Data().GetDownloadFolder(folder);
    EXPECT_EQ(folder, other.string());
}

// The real file system: a few bytes always fit, an exabyte never does.
TEST_F(WendraControl, FreeSpaceOfTheRealFileSystem) {
    // The real query must give total ≥ totalFree ≥ available, and must return the errno value,
    // here ENOENT, for a folder that does not exist.
    CWendraControl::DiskSpace space;
    ASSERT_EQ(CWendraControl::QueryDiskSpace(dl_.string(), space), 0);
    EXPECT_GT(space.total, 0u);
    EXPECT_GE(space.total, space.totalFree);
    EXPECT_GE(space.totalFree, space.available);
    EXPECT_EQ(CWendraControl::QueryDiskSpace((dir_ / "missing").string(), space), ENOENT);

    // Size 1 times factor 3 needs 3 bytes, which any writable file system has, so no box appears.
    Describe("", Online(7, "upd-7.enc", "released", "1"));
    Data().SetSpaceFactor(3.0);
    EXPECT_TRUE(Control().CheckDiskSpace());
    EXPECT_TRUE(frontEnd_.boxes.empty());

    Load("");
    // 10^18 times 3 is 3·10^18 bytes. This still fits in an unsigned 64-bit value, no file system
    // offers it, and the box gives the amount in EB.
    Describe("", Online(7, "upd-7.enc", "released", "1000000000000000000"));
    Data().SetSpaceFactor(3.0);
    frontEnd_.answer = MessageBoxAnswer::Cancel;
    EXPECT_FALSE(Control().CheckDiskSpace());
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3012});
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);
    EXPECT_NE(frontEnd_.boxes[0].text.find(" EB benötigt!"), std::string::npos) << frontEnd_.boxes[0].text;
}

// ---- what there is to download ----

TEST_F(WendraControl, HasDownloadOnlyWithAnOfferedUpdate) {
    // With nothing described, HasDownload moves the state to Finished and reports 3009.
    EXPECT_FALSE(Control().HasDownload());
    EXPECT_EQ(Data().GetState(), State::Finished);
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3009});

    // After a reload with an offered update, the state goes to Idle and no second 3009 is added to
    // the test-wide record.
    Load("");
    Describe("", Online(7, "upd-7.enc"));
    EXPECT_TRUE(Control().HasDownload());
    EXPECT_EQ(Data().GetState(), State::Idle);
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3009});
}

// ---- log-in ----

TEST_F(WendraControl, LoginWithoutCompleteAccessDataSendsNothing) {
    // The fake server counts requests, so a count of zero proves that an incomplete company, user
    // or password is refused before anything is sent.
    test::FaultServer server;
    Load(R"(<property name="GetMyProfileURL" value=")" + server.Url("/getmyprofile") + R"("/>)");
    const struct {
        const char* company;
        const char* user;
        const char* password;
    } cases[] = {{"acme", "bob", ""}, {"acme", "", "secret"}, {"", "bob", "secret"}, {"", "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.company) + "/" + c.user + "/" + c.password);
        Data().SetCompanyId(c.company);
        Data().SetUserName(c.user);
        Data().SetPassword(c.password);
        EXPECT_EQ(Control().Login(), CWendraControl::kLoginMissingAccessData);
    }
    EXPECT_EQ(server.RequestCount(), 0u);
    // With all three the profile service is asked.
    Data().SetCompanyId("acme");
    Data().SetUserName("bob");
    Data().SetPassword("secret");
    // Only the absence of the missing-data result is checked; what the fake server answers is not
    // asserted.
    EXPECT_NE(Control().Login(), CWendraControl::kLoginMissingAccessData);
    EXPECT_EQ(server.RequestCount("/getmyprofile"), 1u);
}

// ---- display texts of the variants ----

TEST_F(WendraControl, DisplayTextsReplaceThePlaceholdersVariantTextLast) {
    // Worked expectations. north: Variant.Text is put in last, so its own %UPD%, %VERSION% and
    // %DOWNLOADSIZE% stay literal. south: Text.Key wins over Text, and its text has no
    // %VARIANTTEXT%, so the variant key is unused. east: no description leaves %UPD% and
    // %DOWNLOADSIZE% empty, while %VERSION% comes from Download.ProgVersion. west: no Text at all
    // gives the variant name. ref: %#n% references are resolved, even inside the variant text.
    Load(R"xml(<property name="Download.ProgVersion" value="5.1"/>
            <property name="Download.Variants"><item value="north"/><item value="south"/>
              <item value="east"/><item value="west"/><item value="ref"/></property>
            <group name="north">
              <property name="Text" value="%VARIANTTEXT% - Updatestand %UPD%"/>
              <property name="Variant.Text" value="Inhalt %UPD% %VERSION% (%DOWNLOADSIZE%)"/>
            </group>
            <group name="south">
              <property name="Text" value="not this"/>
              <property name="Text.Key" value="14813"/>
              <property name="Variant.Text.Key" value="14816"/>
            </group>
            <group name="east">
              <property name="Text" value="[%UPD%|%VERSION%|%DOWNLOADSIZE%|%VARIANTTEXT%] %UPD%"/>
            </group>
            <group name="ref">
              <property name="Text" value="%#565% v%VERSION%: %VARIANTTEXT%"/>
              <property name="Variant.Text" value="see %#908%"/>
            </group>)xml");
    // east and west get no description, and that is what produces their empty placeholders below.
    Describe("north", Online(7, "north-7.enc", "released", "1500000"));
    Describe("south", Online(3, "south-3.enc"));
    Describe("ref", Online(2, "ref-2.enc", "released", "2000"));
    // east and west offer nothing.
    ASSERT_TRUE(Control().SetVariantDisplayTexts({"north", "south", "east", "west", "ref"}));
    const struct {
        const char* variant;
        const char* text;
    } expected[] = {
        {"north", "Inhalt %UPD% %VERSION% (%DOWNLOADSIZE%) - Updatestand 7"},
        {"south", "Total Size"},
        {"east", "[|5.1||] "},
        {"west", "west"},
        {"ref", "OK v5.1: see Back"},
    };
    for (const auto& e : expected) {
        const CWendraVariantData* variant = Data().FindVariantData(e.variant);
        ASSERT_NE(variant, nullptr) << e.variant;
        EXPECT_EQ(variant->GetDisplayText(), e.text) << e.variant;
    }
    // Sizes as the pages show them.
    Load(R"(<group name="north"><property name="Text" value="%DOWNLOADSIZE% / %UPD%"/></group>)");
    // Sizes are shown in decimal units: 1500000 bytes become "1.5 MB".
    Describe("north", Online(12, "north-12.enc", "released", "1500000"));
    ASSERT_TRUE(Control().SetVariantDisplayTexts({"north"}));
    EXPECT_EQ(Data().FindVariantData("north")->GetDisplayText(), "1.5 MB / 12");
}

// The pages' calls against the maker's services: every variant described and named, the
// selection prepared with its first variant current, and a failed loading reported with its code.
TEST_F(WendraControl, PrepareVariantsAndTheSelectionFromTheServices) {
    // The fake services map each service name to an enabled flag and a description address. Login
    // must succeed first, because PrepareVariants fetches each variant's description through them.
    test::NoProxySettings noProxy;
    test::MakerServices services;
    const std::string url = services.Url("/updatedescription");
    services.services["svc_north"] = {"true", url};
    services.services["svc_south"] = {"true", url};
    services.descriptions["svc_north"] = test::Answer(Online(7, "north-7.enc", "released", "2500000"));
    services.descriptions["svc_south"] = test::Answer(Online(3, "south-3.enc", "released", "1000"));
    const std::string config = R"(<property name="GetMyProfileURL" value=")" + services.Url("/getmyprofile") +
                               R"("/>
        <property name="Download.Entity" value="ORVA"/>
        <property name="Download.Variants"><item value="north"/><item value="south"/></property>
        <property name="Text" value="%VARIANTTEXT%: Update %UPD%, %DOWNLOADSIZE%"/>
        <group name="north"><property name="Download.ServiceName" value="svc_north"/>
          <property name="Variant.Text" value="Nord"/></group>
        <group name="south"><property name="Download.ServiceName" value="svc_south"/>
          <property name="Variant.Text" value="Süd"/></group>)";
    Load(config);
    Data().SetCompanyId("ACME");
    Data().SetUserName("jo");
    Data().SetPassword("pw");
    ASSERT_EQ(Control().Login(), CWendraControl::kLoginOk);
    ASSERT_TRUE(Control().PrepareVariants());
    EXPECT_EQ(Data().FindVariantData("north")->GetDisplayText(), "Nord: Update 7, 2.5 MB");
    // 1000 bytes stays "1000 Byte": below the kilo step no unit change happens.
    EXPECT_EQ(Data().FindVariantData("south")->GetDisplayText(), "Süd: Update 3, 1000 Byte");

    // SelectVariant("north") is overridden: PrepareSelectedVariants makes the first selected name,
    // south, current.
    Data().SetSelectedVariants({"south", "north"});
    Data().SelectVariant("north");
    ASSERT_TRUE(Control().PrepareSelectedVariants());
    EXPECT_EQ(Data().GetCurrentVariantData().GetName(), "south");
    EXPECT_TRUE(Control().HasDownload());
    EXPECT_TRUE(errors_.Reports().empty());

    // Without a ticket service nothing can be described: the loading's code is reported.
    services.services.erase("ticket_access");
    // With "ticket_access" removed, the login still succeeds but no description can be fetched.
    // Both preparations then return false and report kDescriptionsNoServiceAddress as their last
    // code.
    Load(config);
    Data().SetCompanyId("ACME");
    Data().SetUserName("jo");
    Data().SetPassword("pw");
    ASSERT_EQ(Control().Login(), CWendraControl::kLoginOk);
    EXPECT_FALSE(Control().PrepareVariants());
    EXPECT_EQ(errors_.Codes().back(), CWendraControl::kDescriptionsNoServiceAddress);
    EXPECT_FALSE(Control().PrepareSelectedVariants());
    EXPECT_EQ(errors_.Codes().back(), CWendraControl::kDescriptionsNoServiceAddress);
}

// ---- other programs ----

TEST_F(WendraControl, RunProcessWaitsAndTellsTheExitCode) {
    // Exit codes pass through unchanged, and a signal death is given as 128 plus the signal
    // number: TERM (15) gives 143. code starts at 77 so that a missing write would show.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {{{"-c", "exit 0"}, 0}, {{"-c", "exit 3"}, 3}, {{"-c", "kill -TERM $$"}, 128 + 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        int code = 77;
        EXPECT_TRUE(Control().RunProcess({}, "sh", c.arguments, &code, false));
        EXPECT_EQ(code, c.exitCode);
    }
    EXPECT_TRUE(errors_.Reports().empty());
    // The log quotes the program name, then the whole command line again, in German trace lines.
    const auto lines = log_.Lines();
    const std::string cwd = fs::current_path().string();
    EXPECT_TRUE(Contains(lines, "TRACE|Ein Prozess für \"\"sh\" -c \"exit 3\"\" soll gestartet werden."));
    EXPECT_TRUE(Contains(lines, "TRACE|Effektiver Modulname ist \"sh\" -c \"exit 3\""));
    EXPECT_TRUE(Contains(lines, "TRACE|Es wird gewartet, bis der Prozess beendet wird..."));
    EXPECT_TRUE(Contains(lines, "TRACE|Prozess beendet. (3)"));
    EXPECT_TRUE(Contains(lines, "TRACE|Prozess beendet. (143)"));
    // Without a code asked for, it still waits.
    EXPECT_TRUE(Control().RunProcess({}, "true", {}, nullptr, false));
}

// The script writes its working folder to the file named by its first argument, and its second
// argument verbatim to that name plus ".arg". The folder name contains a space on purpose.
TEST_F(WendraControl, RunProcessRunsInItsFolderWithoutAShell) {
    const fs::path tools = dir_ / "tools dir";
    fs::create_directories(tools);
    WriteFileBytes(tools / "where.sh", "#!/bin/sh\npwd > \"$1\"\nprintf '%s' \"$2\" > \"$1.arg\"\n");
    fs::permissions(tools / "where.sh", fs::perms(0755));
    const fs::path out = dir_ / "out.txt";
    int code = -5;
    // Shell characters in an argument reach the program as they are.
    ASSERT_TRUE(
        Control().RunProcess(tools.string(), "where.sh", {out.string(), "a b; $HOME `x`"}, &code, false));
    EXPECT_EQ(code, 0);
    // pwd printing the tools folder proves the child ran in the given folder.
    EXPECT_EQ(ReadFileOrEmpty(out), tools.string() + "\n");
    EXPECT_EQ(ReadFileOrEmpty(dir_ / "out.txt.arg"), "a b; $HOME `x`");
    // Without a folder, the program's own folder.
    ASSERT_TRUE(Control().RunProcess({}, (tools / "where.sh").string(), {out.string()}, &code, false));
    // With no folder given and an absolute program path, the child runs in the program's own
    // folder.
    EXPECT_EQ(ReadFileOrEmpty(out), tools.string() + "\n");
    // "./" stands for the caller's current folder, also in the child's other folder.
    ASSERT_TRUE(Control().RunProcess(tools.string(), "where.sh", {out.string(), "./x"}, &code, false));
    // A "./" argument is made absolute against the caller's current folder before the child
    // changes folder, so the child gets that absolute path.
    EXPECT_EQ(ReadFileOrEmpty(dir_ / "out.txt.arg"), (fs::current_path() / "x").string());
}

// A program that cannot start gives false, code -1 and one 3013 report carrying the errno text.
// With quiet set it still fails, but nothing is reported.
TEST_F(WendraControl, RunProcessReportsAProgramThatCannotStartUnlessQuiet) {
    int code = 5;
    EXPECT_FALSE(Control().RunProcess({}, "wendra-no-such-program", {"x"}, &code, false));
    EXPECT_EQ(code, -1);
    const auto reports = errors_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::pair<int, std::string>{3013, std::to_string(ENOENT)}));
    EXPECT_FALSE(Control().RunProcess(dir_.path().string(), "missing.sh", {}, &code, true));
    EXPECT_EQ(errors_.Reports().size(), 1u);
}

// Hitting the limit is no failure: RunProcess returns true with code -1 after about 300 ms, well
// before sleep would end at 3 s.
TEST_F(WendraControl, RunProcessStopsWaitingAtItsLimit) {
    int code = 5;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(Control().RunProcess({}, "sleep", {"3"}, &code, false, 300));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2500ms);
    EXPECT_EQ(code, -1);
}

// The end of a program is seen when it happens, not at the next look of a polling loop, and a
// limit ends the wait on time.
TEST_F(WendraControl, RunProcessSeesTheEndAtOnceAndStopsAtTheLimit) {
    // Per case: a lower bound every run must meet, and an upper bound the fastest of three must
    // beat. For sleep 5 with a 200 ms limit, that is code -1 within 200 to 300 ms.
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        std::uint32_t limitMs;
        int exitCode;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    } cases[] = {
        {"true", {}, CWendraControl::kWaitWithoutLimit, 0, 0ms, 150ms},
        {"sleep", {"0.35"}, 5000, 0, 350ms, 500ms},
        {"sleep", {"5"}, 200, -1, 200ms, 300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.arguments.empty() ? "" : c.arguments.front()));
        // The best of three: a loaded machine may delay one start, a polling wait delays every one.
        auto fastest = std::chrono::steady_clock::duration::max();
        for (int attempt = 0; attempt < 3; ++attempt) {
            int code = 77;
            const auto started = std::chrono::steady_clock::now();
            EXPECT_TRUE(Control().RunProcess({}, c.program, c.arguments, &code, false, c.limitMs));
            const auto waited = std::chrono::steady_clock::now() - started;
            EXPECT_EQ(code, c.exitCode);
            EXPECT_GE(waited, c.atLeast);
            fastest = std::min(fastest, waited);
        }
        EXPECT_LT(fastest, c.below);
    }
}

// The file manager gets the installation folder, once it exists.
TEST_F(WendraControl, OpenInstallFolderStartsTheFileManagerOnAnExistingFolder) {
    // A fake xdg-open, put first in PATH, appends each argument followed by "|" to opened.txt, so
    // the file shows exactly what the controller passed.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path seen = dir_ / "opened.txt";
    WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + seen.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    test::ScopedEnvironment environment("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());

    Describe("", Online(7, "upd-7.enc"));
    // The installation folder is named after the archive without ".enc". Before it exists,
    // OpenInstallFolder returns false and starts nothing.
    EXPECT_FALSE(Control().OpenInstallFolder());
    EXPECT_FALSE(fs::exists(seen));
    fs::create_directories(dl_ / "upd-7");
    EXPECT_TRUE(Control().OpenInstallFolder());
    // The folder reaches the file manager once, with a trailing slash.
    EXPECT_EQ(ReadFileOrEmpty(seen), (dl_ / "upd-7").string() + "/|");
    EXPECT_TRUE(errors_.Reports().empty());

    // Without a file manager: reported, and false.
    test::ScopedEnvironment noManager("PATH", (dir_ / "nothing").c_str());
    // With PATH holding only a folder that does not exist, no file manager can be found: 3013 and
    // false.
    EXPECT_FALSE(Control().OpenInstallFolder());
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3013});
}

// ---- language and program folder ----

TEST_F(WendraControl, LanguageFromTheUserLocale) {
    // Cases: LC_MESSAGES wins over LANG; a language already set stays and nothing is logged; a
    // locale without a language, such as C.UTF-8, gives false but still logs an empty iso; with no
    // variables there is neither a result nor a line.
    const struct {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* preset;  // the data's language before
        bool result;
        const char* language;
        const char* line;  // nullptr: none
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "", true, "de", "INFO|LANG=de_DE.UTF-8 iso=de"},
        {{{"LC_MESSAGES", "fr_FR"}, {"LANG", "de_DE.UTF-8"}},
         "",
         true,
         "fr",
         "INFO|LC_MESSAGES=fr_FR iso=fr"},
        {{{"LANG", "de_DE.UTF-8"}}, "en", true, "en", nullptr},
        {{{"LANG", "C.UTF-8"}}, "", false, "", "INFO|LANG=C.UTF-8 iso="},
        {{}, "", false, "", nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from a cleaned environment and sets only its own variables, so the
        // outer environment cannot decide the language.
        test::ScopedEnvironment environment;
        environment.Clean();
        for (const auto& [name, value] : c.environment)
            environment.Set(name, value);
        SCOPED_TRACE(c.environment.empty() ? "(none)" : c.environment[0].second);
        Load("", c.preset);
        test::RecordedNotifications log;
        EXPECT_EQ(Control().InitLanguage(), c.result);
        EXPECT_EQ(Data().GetLanguage(), c.language);
        // Only lines containing " iso=" are compared, so other notifications during InitLanguage
        // do not matter.
        std::vector<std::string> localeLines;
        for (const std::string& line : log.Lines())
            if (line.find(" iso=") != std::string::npos) localeLines.push_back(line);
        EXPECT_EQ(localeLines,
                  c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// Initialize(false) leaves the program folder empty. Initialize(true) sets it to the binary folder
// even though it returns false because LANG=C has no language. With de_DE it returns true and sets
// "de".
TEST_F(WendraControl, InitializeSetsTheProgramFolderWhateverTheLocale) {
    test::ScopedEnvironment environment;
    environment.Clean();
    environment.Set("LANG", "C");
    Load("", "");
    EXPECT_TRUE(Control().Initialize(false));
    EXPECT_EQ(Data().GetProgramFolder(), "");
    EXPECT_FALSE(Control().Initialize(true));  // no language in the locale
    EXPECT_EQ(fs::weakly_canonical(Data().GetProgramFolder()), fs::weakly_canonical(WENDRA_BIN_DIR));

    environment.Set("LANG", "de_DE.UTF-8");
    Load("", "");
    EXPECT_TRUE(Control().Initialize(true));
    EXPECT_EQ(Data().GetLanguage(), "de");
}

// ---- superseded files ----

// Only files this program recorded as written go: a server naming a user's file as superseded
// (".bashrc", "thesis.odt") cannot take it, nor a link of that name with what it points to.
TEST_F(WendraControl, SupersededFilesGoOnlyFromTheDownloadFolder) {
    // Described updates: 5, 6 and 7 released, 8 beta, and three old entries whose file names are a
    // dotfile, a document and a link. The unfinished download of 7 is kept, as is beta 8.
    Describe("", Online(5, "upd-5.enc") + Online(6, "upd-6.enc") + Online(7, "upd-7.enc") +
                     Online(8, "upd-8.enc", "beta") + Online(3, ".bashrc") + Online(2, "thesis.odt") +
                     Online(1, "linked.enc"));
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    // Everything expected to go is recorded as written below. Among the kept entries only the link
    // name is recorded, and upd-6.enc is a folder holding a user's file rather than a file.
    const std::vector<fs::path> gone = {dl_ / "upd-5.enc", dl_ / "upd-5.enc.tmp", dl_ / "upd-6.enc.tmp"};
    const std::vector<fs::path> kept = {
        dl_ / "upd-7.enc.tmp",   dl_ / "upd-8.enc",  dl_ / "unrelated.enc", dl_ / "upd-6.enc" / "mine",
        elsewhere / "upd-5.enc", dir_ / "upd-5.enc", dl_ / ".bashrc",       dl_ / "thesis.odt",
        elsewhere / "target"};
    for (const fs::path& path : gone)
        WriteFileBytes(path, "old");
    for (const fs::path& path : kept) {
        fs::create_directories(path.parent_path());
        WriteFileBytes(path, "keep");
    }
    // linked.enc is a link to a file outside the download folder; neither the link nor its target
    // may go.
    fs::create_symlink(elsewhere / "target", dl_ / "linked.enc");
    {
        CDownloadFolder downloads;
        ASSERT_TRUE(downloads.Open(dl_));
        for (const fs::path& path : gone)
            ASSERT_TRUE(CWrittenFiles::Add(downloads, path.filename().string()));
        // Even a recorded name is no reason to follow or delete a link.
        ASSERT_TRUE(CWrittenFiles::Add(downloads, "linked.enc"));
    }
    // Only recorded names inside the download folder are removed. Same-named files in other
    // folders, unrecorded names and the link survive.
    Control().DeleteSupersededFiles();
    EXPECT_TRUE(fs::is_symlink(dl_ / "linked.enc"));
    for (const fs::path& path : gone)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;

    // Without a download folder nothing is touched.
    for (const fs::path& path : gone)
        WriteFileBytes(path, "old");
    // With the default folder empty there is no download folder, so the recreated, recorded files
    // all stay.
    Data().SetDefaultDownloadFolder("");
    Control().DeleteSupersededFiles();
    for (const fs::path& path : gone)
        EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace wendra
