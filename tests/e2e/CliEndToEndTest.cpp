// The real wendra-cli against the real wendra-refserver on catalogues packaged with the real
// wendra-publish: whole installations, interrupted ones and their recovery, signals, a full disk,
// ranged downloads, beta updates, superseded files and a forced refetch.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "config/XmlDom.h"
#include "download/DownloadTestKit.h"
#include "e2e/CliCatalogue.h"
#include "e2e/CliContent.h"
#include "e2e/CliRun.h"
#include "e2e/PtyRun.h"
#include "frontend/DisplayWidth.h"
#include "pipeline/InstalledMarker.h"
#include "support/FaultServer.h"
#include "support/LanguageDocument.h"
#include "support/RefServerProcess.h"
#include "support/SquidServer.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "util/DownloadFolder.h"
#include "util/FormatSize.h"
#include "util/SafeFormat.h"
#include "util/UniqueFd.h"
#include "util/WrittenFiles.h"

namespace wendra::test::cli_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The install folders of the built-in configuration's variants; catalogue and brand-north are
// chosen by default, brand-south is not.
constexpr const char* kCatalogueFolder = "ORVA-Catalogue";
constexpr const char* kNorthFolder = "ORVA-Brand-North";
constexpr const char* kSouthFolder = "ORVA-Brand-South";
constexpr std::string_view kCatalogueText = "ORVA Catalogue";

// Exit codes of wendra-cli.
constexpr int kExitFinished = 0;
constexpr int kExitLoginFailed = 3;
constexpr int kExitFailed = 5;
constexpr int kExitAborted = 6;

constexpr std::uint64_t kMiB = 1024 * 1024;
// Large enough that decrypting, verifying and unpacking it each take a moment that a kill can hit.
constexpr std::size_t kBigFileSize = 32 * kMiB;
// A paced server delivers the big file in about a second.
const std::string kPacedRate = std::to_string(32 * kMiB);

// A text of data/language.xml as the program shows it.
std::string English(int key) {
    return LanguageText("EN", key);
}

// The line-per-step output starts a step's line with its name and two spaces.
std::string StepPrefix(int nameKey) {
    std::string prefix = English(nameKey);
    prefix += "  ";
    return prefix;
}

std::function<bool(std::string_view)> StepLine(int nameKey) {
    return [prefix = StepPrefix(nameKey)](std::string_view line) { return line.starts_with(prefix); };
}

bool HasStepLine(const std::string& output, int nameKey) {
    std::string start = "\n";
    start += StepPrefix(nameKey);
    return output.find(start) != std::string::npos;
}

constexpr int kStepDownload = 12667;
constexpr int kStepDecrypt = 14814;
constexpr int kStepVerify = 14536;
constexpr int kStepUnpack = 13345;
constexpr int kTextCompleted = 14524;  // "... available in the "%s" folder."
constexpr int kTextNoSpace = 14533;    // "Not enough storage space available! %s are required!"
constexpr int kTextLevel = 14538;      // "Installation with update level %d available."

std::uint64_t SizeOr(const fs::path& path, std::uint64_t otherwise) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? otherwise : static_cast<std::uint64_t>(size);
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The names directly inside a folder.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The request lines of a server's log from line `from` on (the first line is its address).
std::vector<std::string> RequestLines(const RefServerProcess& server, std::size_t from = 0) {
    std::vector<std::string> lines;
    const std::string text = server.Output();
    std::size_t start = text.find('\n');
    start = start == std::string::npos ? text.size() : start + 1;
    for (std::size_t end = text.find('\n', start); end != std::string::npos;
         start = end + 1, end = text.find('\n', start))
        lines.push_back(text.substr(start, end - start));
    if (from >= lines.size()) return {};
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

// The requests for one served file: status and body bytes of each, in order.
std::vector<std::pair<int, std::uint64_t>> FileRequests(const std::vector<std::string>& lines,
                                                        const std::string& servedName) {
    std::vector<std::pair<int, std::uint64_t>> requests;
    const std::string target = " GET /files/" + servedName + " ";
    for (const std::string& line : lines) {
        const std::size_t at = line.find(target);
        if (at == std::string::npos) continue;
        std::size_t pos = at + target.size();
        const int status = std::stoi(line.substr(pos));
        pos = line.find(' ', pos) + 1;
        requests.emplace_back(status, std::stoull(line.substr(pos)));
    }
    return requests;
}

std::size_t CountContaining(const std::vector<std::string>& lines, std::string_view needle) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(needle) != std::string::npos;
    }));
}

// The server writes a request's line once the answer is out, which may be just after the client
// has it.
std::vector<std::string> WaitForRequests(const RefServerProcess& server, std::size_t from,
                                         std::string_view needle, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        std::vector<std::string> lines = RequestLines(server, from);
        if (CountContaining(lines, needle) >= count || std::chrono::steady_clock::now() >= deadline)
            return lines;
        std::this_thread::sleep_for(5ms);
    }
}

// Waits until `path` holds at least `bytes`; false when that takes longer than `timeout`.
bool WaitForSize(const fs::path& path, std::uint64_t bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (SizeOr(path, 0) < bytes) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The demo's accounts and client configuration, made once per process.
const fs::path& DemoSettings() {
    static const TempDir dir("wendra-cli-e2e-demo");
    static const fs::path demo = CliCatalogue::MakeDemo(dir.path());
    return demo;
}

// A content tree for `name` in `dir` and its archive; `bigFile` bytes of incompressible data are
// added when not 0, and the archive is then stored, not compressed, so that each step works on
// the whole size at its own speed.
fs::path PackTree(const TempDir& dir, const std::string& name, std::uint32_t seed, std::size_t bigFile = 0) {
    CliContent::WriteSmallTree(dir / name, name, seed);
    if (bigFile != 0) CliContent::WriteRandomFile(dir / name / "data" / "tables.bin", bigFile, seed);
    const fs::path archive = dir / (name + ".7z");
    CliContent::MakeArchive(dir / name, archive, bigFile != 0);
    return archive;
}

// Small trees for every variant at level 2; the catalogue also at level 1 and at level 4 as beta.
struct SmallSet {
    TempDir dir{"wendra-cli-e2e-small"};
    CliContent::Listing catalogue2, catalogue4, north2;
    std::unique_ptr<CliCatalogue> catalogue;
    PackagedUpdate catalogue1Update, catalogue2Update, north2Update;

    SmallSet() {
        catalogue = std::make_unique<CliCatalogue>(dir / "catalogue", DemoSettings());
        catalogue1Update = catalogue->Package("catalogue", 1, PackTree(dir, "catalogue-1", 11));
        catalogue2Update = catalogue->Package("catalogue", 2, PackTree(dir, "catalogue-2", 12));
        catalogue->Package("catalogue", 4, PackTree(dir, "catalogue-4", 14), true);
        north2Update = catalogue->Package("brand-north", 2, PackTree(dir, "north-2", 22));
        catalogue->Package("brand-south", 2, PackTree(dir, "south-2", 32));
        catalogue2 = CliContent::List(dir / "catalogue-2");
        catalogue4 = CliContent::List(dir / "catalogue-4");
        north2 = CliContent::List(dir / "north-2");
    }
};

// The same with a big file in the catalogue variant's level 2.
struct BigSet {
    TempDir dir{"wendra-cli-e2e-big"};
    CliContent::Listing catalogue2, north2;
    std::unique_ptr<CliCatalogue> catalogue;
    PackagedUpdate catalogue2Update, north2Update;
    std::uint64_t archiveSize = 0;

    BigSet() {
        catalogue = std::make_unique<CliCatalogue>(dir / "catalogue", DemoSettings());
        const fs::path archive = PackTree(dir, "catalogue-2", 42, kBigFileSize);
        archiveSize = fs::file_size(archive);
        catalogue2Update = catalogue->Package("catalogue", 2, archive);
        north2Update = catalogue->Package("brand-north", 2, PackTree(dir, "north-2", 22));
        catalogue->Package("brand-south", 2, PackTree(dir, "south-2", 32));
        catalogue2 = CliContent::List(dir / "catalogue-2");
        north2 = CliContent::List(dir / "north-2");
    }
};

class CliEndToEndTest : public ::testing::Test {
protected:
    // Made once per process when first needed (the suites below share them), removed at its end.
    static SmallSet& Small() {
        static SmallSet set;
        return set;
    }
    static BigSet& Big() {
        static BigSet set;
        return set;
    }

    std::unique_ptr<RefServerProcess> Serve(const CliCatalogue& catalogue,
                                            const std::vector<std::string>& extra = {}) {
        return std::make_unique<RefServerProcess>(catalogue.Folder(), extra);
    }

    // Surroundings of one run: a client configuration that reaches `server`, its own home and
    // temporary folder.
    CliEnvironment Environment(const RefServerProcess& server, const CliCatalogue& catalogue,
                               const std::map<std::string, std::string>& properties = {}) {
        return Environment(server.BaseUrl(), catalogue, properties);
    }
    CliEnvironment Environment(const std::string& baseUrl, const CliCatalogue& catalogue,
                               const std::map<std::string, std::string>& properties = {}) {
        const fs::path run = work_ / ("run-" + std::to_string(++runs_));
        CliEnvironment environment;
        environment.home = run / "home";
        environment.tmp = run / "tmp";
        environment.config = run / "client-config.bin";
        fs::create_directories(environment.home);
        fs::create_directories(environment.tmp);
        catalogue.ClientConfig(baseUrl, properties, environment.config);
        return environment;
    }

    fs::path NewFolder(const std::string& name) {
        const fs::path folder = work_ / name;
        fs::create_directories(folder);
        return folder;
    }

    static std::vector<std::string> Args(const fs::path& folder, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"-A", "DEMO", "-U",       "demo",
                                         "-P", "demo", "--folder", folder.string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Runs to the end without answering anything (a question gets its default).
    static int RunToEnd(CliRun& run) {
        run.CloseInput();
        return run.Finish();
    }

    static std::string Completed(const fs::path& installFolder, const std::string& iso = "EN") {
        return SafeFormat(LanguageText(iso, kTextCompleted), installFolder.string());
    }

    // Both chosen variants installed byte for byte, nothing else left in the download folder.
    static void ExpectInstalled(const fs::path& folder, const CliContent::Listing& catalogue,
                                const CliContent::Listing& north,
                                const std::vector<std::string>& alsoThere = {}) {
        EXPECT_EQ(CliContent::Differences(catalogue, CliContent::List(folder / kCatalogueFolder)), "");
        EXPECT_EQ(CliContent::Differences(north, CliContent::List(folder / kNorthFolder)), "");
        std::vector<std::string> expected = {kCatalogueFolder, kNorthFolder};
        expected.insert(expected.end(), alsoThere.begin(), alsoThere.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(folder), expected) << "archives, partial files or other variants left behind";
    }

    TempDir work_{"wendra-cli-run"};
    int runs_ = 0;
};

TEST_F(CliEndToEndTest, FullRunInstallsBothVariantsByteForByteAndNamesTheFolders) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    CliRun run(Args(folder), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();

    ExpectInstalled(folder, Small().catalogue2, Small().north2);
    const std::string& out = run.Output();
    EXPECT_NE(out.find(SafeFormat(English(kTextLevel), 2)), std::string::npos) << out;
    // The installation folders are named at the end.
    const std::string lastLine = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_TRUE(lastLine == Completed(folder / kCatalogueFolder) + "\n" ||
                lastLine == Completed(folder / kNorthFolder) + "\n")
        << out;
    EXPECT_NE(out.find(Completed(folder / kCatalogueFolder)), std::string::npos) << out;
    EXPECT_NE(out.find(Completed(folder / kNorthFolder)), std::string::npos) << out;
    EXPECT_EQ(out.find(kSouthFolder), std::string::npos) << out;
}

// Every decryption key the catalogue's descriptions hold.
std::vector<std::string> CatalogueKeys(const CliCatalogue& catalogue) {
    std::vector<std::string> keys;
    for (const auto& entry : fs::directory_iterator(catalogue.Folder() / "descriptions")) {
        const std::string xml = ReadFileBytes(entry.path());
        constexpr std::string_view kKey = " key=\"";
        for (std::size_t at = xml.find(kKey); at != std::string::npos; at = xml.find(kKey, at + 1)) {
            const std::size_t start = at + kKey.size();
            keys.push_back(xml.substr(start, xml.find('"', start) - start));
        }
    }
    return keys;
}

// The server's tickets are 32 uppercase hexadecimal digits; any such word in a text.
std::vector<std::string> TicketShapedWords(const std::string& text) {
    std::vector<std::string> words;
    const auto isDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        if (end - i == 32) words.push_back(text.substr(i, 32));
        i = end == i ? i + 1 : end;
    }
    return words;
}

// With -L TRACE the log shows the service exchanges, but neither the tickets nor the files' keys;
// the password comes from the environment and reaches the log as little.
TEST_F(CliEndToEndTest, TraceLogOfAFullRunHoldsNoTicketNoKeyAndNoPassword) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    CliEnvironment environment = Environment(*server, *Small().catalogue);
    environment.extra["WENDRA_PASSWORD"] = "demo";
    CliRun run({"-L", "TRACE", "-A", "DEMO", "-U", "demo", "--folder", folder.string()}, environment);
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    ExpectInstalled(folder, Small().catalogue2, Small().north2);

    const std::string log = ReadFileBytes(environment.tmp / "WendraLog.txt");
    // The lines that would show them are there.
    EXPECT_NE(log.find("[ticket=****]"), std::string::npos) << log;
    EXPECT_NE(log.find("key=\"****\""), std::string::npos) << log;
    const std::vector<std::string> keys = CatalogueKeys(*Small().catalogue);
    ASSERT_GE(keys.size(), 5u);
    for (const std::string& key : keys) {
        ASSERT_GE(key.size(), 32u);
        EXPECT_EQ(log.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(TicketShapedWords(log), std::vector<std::string>{});
    EXPECT_EQ(log.find("WENDRA_PASSWORD"), std::string::npos);
}

// Waits up to `timeout` for a connection on the listening socket; false when none came.
bool AcceptOne(int listener, UniqueFd& connection, std::chrono::milliseconds timeout) {
    pollfd wanted{listener, POLLIN, 0};
    if (::poll(&wanted, 1, static_cast<int>(timeout.count())) != 1) return false;
    connection = UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    return connection.Valid();
}

// Every user can read a process's arguments: once the program runs, its passwords are no longer
// among them. The services never answer, so the program waits in its login while it is looked at.
TEST_F(CliEndToEndTest, CommandLineOfARunningProgramHoldsNoPassword) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.Valid());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.Get(), 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silentServices = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const struct {
        std::vector<std::string> secretArgs;
        std::vector<std::string> shown;  // the same arguments as the process shows them
    } cases[] = {
        {{"-P", "pass-one", "--proxy-password=pass-two"}, {"-P", "********", "--proxy-password=********"}},
        {{"-Ppass-one", "-Epass-three", "--proxy-password", "pass-two"},
         {"-P********", "-E**********", "--proxy-password", "********"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.secretArgs));
        const CliEnvironment environment = Environment(silentServices, *Small().catalogue);

        std::vector<std::string> args = {"-A", "DEMO", "-U", "demo", "--proxy-user", "proxy"};
        args.insert(args.end(), c.secretArgs.begin(), c.secretArgs.end());
        CliRun cli(args, environment);
        UniqueFd connection;
        ASSERT_TRUE(AcceptOne(listener.Get(), connection, 30s)) << cli.Transcript();

        const std::string cmdline = ReadFileBytes("/proc/" + std::to_string(cli.Pid()) + "/cmdline");
        for (const char* secret : {"pass-one", "pass-two", "pass-three"})
            EXPECT_EQ(cmdline.find(secret), std::string::npos) << cmdline;
        std::string expected = kCliBinary + '\0';
        for (const std::string_view arg : {"-A", "DEMO", "-U", "demo", "--proxy-user", "proxy"}) {
            expected += arg;
            expected += '\0';
        }
        for (const std::string& arg : c.shown)
            expected += arg + '\0';
        EXPECT_EQ(cmdline, expected);
        cli.Signal(SIGKILL);
    }
}

TEST_F(CliEndToEndTest, SecondRunDoesNoWorkAndNamesTheInstallations) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    {
        CliRun first(Args(folder), Environment(*server, *Small().catalogue));
        ASSERT_EQ(RunToEnd(first), kExitFinished) << first.Transcript();
    }
    const std::size_t mark = WaitForRequests(*server, 0, " GET /files/", 2).size();
    ASSERT_EQ(FileRequests(RequestLines(*server), Small().catalogue2Update.servedName).size(), 1u);

    CliRun second(Args(folder), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(second), kExitFinished) << second.Transcript();
    const std::vector<std::string> requests = WaitForRequests(*server, mark, "/updatedescription", 3);
    EXPECT_EQ(CountContaining(requests, "/updatedescription"), 3u);
    EXPECT_EQ(CountContaining(requests, " /files/"), 0u) << "the second run fetched files again";
    ExpectInstalled(folder, Small().catalogue2, Small().north2);
    const std::string& out = second.Output();
    // Nothing was downloaded or completed: the run says where the installations are.
    for (const char* installed : {kCatalogueFolder, kNorthFolder})
        EXPECT_NE(out.find(" is already installed in \"" + (folder / installed).string() + "\"\n"),
                  std::string::npos)
            << out;
    EXPECT_EQ(out.find(Completed(folder / kCatalogueFolder)), std::string::npos) << out;
    EXPECT_EQ(out.find(Completed(folder / kNorthFolder)), std::string::npos) << out;
    EXPECT_EQ(out.find(SafeFormat(English(kTextLevel), 2)), std::string::npos) << out;
    EXPECT_FALSE(HasStepLine(out, kStepDownload)) << out;
}

// ---- signals while downloading ----

class CliSignalTest : public CliEndToEndTest {
protected:
    // A run on a paced server, caught while the catalogue variant's download is under way.
    void StartAndCatchDownload() {
        server_ = Serve(*Big().catalogue, {"--rate", kPacedRate});
        folder_ = NewFolder("downloads");
        run_ = std::make_unique<CliRun>(Args(folder_), Environment(*server_, *Big().catalogue));
        const std::optional<std::string> line = run_->WaitForLine(StepLine(kStepDownload), 30s);
        ASSERT_TRUE(line) << run_->Transcript();
        // The step's line names the variant it works on (the catalogue goes first).
        EXPECT_NE(line->find(kCatalogueText), std::string::npos) << *line;
        ASSERT_TRUE(WaitForSize(Download(), kMiB, 10s)) << run_->Transcript();
    }

    fs::path Download() const { return folder_ / (Big().catalogue2Update.fileName + ".tmp"); }

    std::unique_ptr<RefServerProcess> server_;
    fs::path folder_;
    std::unique_ptr<CliRun> run_;
};

// Ctrl-C pauses and asks (on standard error without a terminal); each answer leaves exactly what it
// promises.
constexpr std::string_view kInterruptQuestion = "d: stop and delete it [C/k/d] ";

TEST_F(CliSignalTest, InterruptAnsweredContinueGoesOnAndFinishes) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload());
    run_->Signal(SIGINT);
    ASSERT_TRUE(run_->WaitForErrorText(kInterruptQuestion, 10s)) << run_->Transcript();
    // Paused while the question waits: the download does not grow.
    const std::uint64_t paused = SizeOr(Download(), 0);
    EXPECT_LT(paused, Big().catalogue2Update.size);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(SizeOr(Download(), 0), paused);
    run_->Send("c\n");
    ASSERT_EQ(RunToEnd(*run_), kExitFinished) << run_->Transcript();
    ExpectInstalled(folder_, Big().catalogue2, Big().north2);
    EXPECT_NE(run_->Output().find(Completed(folder_ / kCatalogueFolder)), std::string::npos)
        << run_->Output();
}

TEST_F(CliSignalTest, InterruptAnsweredDeleteAbortsAndDeletesThePartialDownload) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload());
    run_->Signal(SIGINT);
    ASSERT_TRUE(run_->WaitForErrorText(kInterruptQuestion, 10s)) << run_->Transcript();
    run_->Send("d\n");
    ASSERT_EQ(RunToEnd(*run_), kExitAborted) << run_->Transcript();
    // Nothing else had begun: the folder is as empty as before the run.
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{}) << run_->Transcript();
}

// What stays is resumable: the partial download, recorded as the program's.
void ExpectPartialKept(const fs::path& folder, const fs::path& download, const std::string& transcript) {
    EXPECT_EQ(Entries(folder),
              (std::vector<std::string>{CWrittenFiles::kFileName, download.filename().string()}))
        << transcript;
    EXPECT_GT(SizeOr(download, 0), 0u);
}

TEST_F(CliSignalTest, InterruptAnsweredKeepStopsAndKeepsThePartialDownload) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload());
    run_->Signal(SIGINT);
    ASSERT_TRUE(run_->WaitForErrorText(kInterruptQuestion, 10s)) << run_->Transcript();
    run_->Send("k\n");
    ASSERT_EQ(RunToEnd(*run_), kExitAborted) << run_->Transcript();
    ExpectPartialKept(folder_, Download(), run_->Transcript());
}

TEST_F(CliSignalTest, ASecondInterruptAtTheQuestionStopsAndKeeps) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload());
    run_->Signal(SIGINT);
    ASSERT_TRUE(run_->WaitForErrorText(kInterruptQuestion, 10s)) << run_->Transcript();
    run_->Signal(SIGINT);
    ASSERT_EQ(run_->Finish(10s), kExitAborted) << run_->Transcript();
    ExpectPartialKept(folder_, Download(), run_->Transcript());
}

TEST_F(CliSignalTest, TerminateStopsAndKeepsWithoutWaitingForAnAnswer) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload());
    run_->Signal(SIGTERM);
    // The input stays open and silent: the run must end by itself.
    ASSERT_EQ(run_->Finish(10s), kExitAborted) << run_->Transcript();
    ExpectPartialKept(folder_, Download(), run_->Transcript());
}

// A link planted where an installation folder goes is neither unpacked into nor emptied by the
// clean-up of an abort: the folder it points to (in the user's home, say) keeps everything.
TEST_F(CliSignalTest, ALinkPlantedAsTheInstallationFolderIsNeverFollowed) {
    const fs::path documents = work_ / "home" / "Documents";
    fs::create_directories(documents / "letters");
    WriteFileBytes(documents / "letters" / "thesis.odt", "mine\n");
    const CliContent::Listing before = CliContent::List(documents);
    server_ = Serve(*Big().catalogue, {"--rate", kPacedRate});
    folder_ = NewFolder("downloads");
    fs::create_directory_symlink(documents, folder_ / kCatalogueFolder);
    run_ = std::make_unique<CliRun>(Args(folder_), Environment(*server_, *Big().catalogue));
    // The run refuses at once, naming the link; a quit after it cleans up and still spares it.
    EXPECT_EQ(RunToEnd(*run_), kExitFailed) << run_->Transcript();
    EXPECT_NE(run_->Transcript().find((folder_ / kCatalogueFolder).string()), std::string::npos)
        << run_->Transcript();
    EXPECT_TRUE(fs::is_symlink(folder_ / kCatalogueFolder));
    EXPECT_EQ(CliContent::Differences(before, CliContent::List(documents)), "");

    // With the link gone the run goes on; a stop that deletes during its download cleans up only
    // its own.
    fs::remove(folder_ / kCatalogueFolder);
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload());
    fs::create_directory_symlink(documents, folder_ / kCatalogueFolder);
    run_->Signal(SIGINT);
    ASSERT_TRUE(run_->WaitForErrorText(kInterruptQuestion, 10s)) << run_->Transcript();
    run_->Send("d\n");
    ASSERT_EQ(run_->Finish(10s), kExitAborted) << run_->Transcript();
    EXPECT_EQ(CliContent::Differences(before, CliContent::List(documents)), "");
}

// ---- not enough space ----

// A download folder on a 2 MiB file system, holding what an earlier run left: part of the
// catalogue's download and a file of the user's.
class CliDiskSpaceTest : public CliEndToEndTest {
protected:
    void SetUp() override {
        mount_ = std::make_unique<TmpfsMount>(folder_, "size=2m,mode=0755");
        if (!mount_->Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mount_->Error());
        encrypted_ = ReadFileBytes(Big().catalogue->Folder() / "files" / Big().catalogue2Update.servedName);
        WriteFileBytes(Partial(), encrypted_.substr(0, 256 * 1024));
        WriteFileBytes(folder_ / "notes.txt", "keep me\n");
        before_ = CliContent::List(folder_);

        struct statvfs figures {};
        ASSERT_EQ(::statvfs(folder_.c_str(), &figures), 0);
        const std::uint64_t available = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
        // Every chosen variant needs three times its download: the download, the archive, the tree.
        const std::uint64_t required = 3 * Big().catalogue2Update.size + 3 * Big().north2Update.size;
        ASSERT_GT(required, available);
        message_ = SafeFormat(English(kTextNoSpace), FormatSize(required - available));
        words_ = "not enough space in the download folder \"" + folder_.string() +
                 "\": " + FormatSize(available) + " free, " + FormatSize(required) + " needed (3012)";
    }

    fs::path Partial() const { return folder_ / (Big().catalogue2Update.fileName + ".tmp"); }

    fs::path folder_ = work_ / "small-disk";
    std::unique_ptr<TmpfsMount> mount_;
    std::string encrypted_;
    CliContent::Listing before_;
    std::string message_;
    std::string words_;  // the failure in words: the folder, free and needed
};

TEST_F(CliDiskSpaceTest, CancelShowsTheTranslatedMessageAndChangesNothing) {
    const auto server = Serve(*Big().catalogue);
    CliRun run(Args(folder_), Environment(*server, *Big().catalogue));
    run.Send("cancel\n");
    ASSERT_EQ(RunToEnd(run), kExitAborted) << run.Transcript();
    EXPECT_NE(run.Errors().find(message_), std::string::npos) << message_ << "\n" << run.Transcript();
    EXPECT_NE(run.Errors().find(words_ + "\n"), std::string::npos) << words_ << "\n" << run.Transcript();
    EXPECT_EQ(CliContent::Differences(before_, CliContent::List(folder_)), "");
    EXPECT_EQ(CountContaining(RequestLines(*server), " /files/"), 0u);
}

// Without a terminal only --yes goes on despite the warning; a script's "ok" is not enough.
TEST_F(CliDiskSpaceTest, WithoutATerminalAScriptsOkIsNotTaken) {
    const auto server = Serve(*Big().catalogue);
    CliRun run(Args(folder_), Environment(*server, *Big().catalogue));
    run.Send("ok\n");
    ASSERT_EQ(RunToEnd(run), kExitAborted) << run.Transcript();
    EXPECT_NE(run.Errors().find(message_), std::string::npos) << message_ << "\n" << run.Transcript();
    EXPECT_NE(run.Errors().find(" needed (--yes goes on anyway)"), std::string::npos) << run.Transcript();
    EXPECT_EQ(CliContent::Differences(before_, CliContent::List(folder_)), "");
}

TEST_F(CliDiskSpaceTest, GoingOnAnywayFailsAndKeepsThePartialDownload) {
    const auto server = Serve(*Big().catalogue);
    CliRun run(Args(folder_, {"--yes"}), Environment(*server, *Big().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFailed) << run.Transcript();
    EXPECT_NE(run.Errors().find(message_), std::string::npos) << message_ << "\n" << run.Transcript();
    EXPECT_EQ(ReadFileOrEmpty(folder_ / "notes.txt"), "keep me\n");
    // The download went on from where it was until the disk was full; what it has stays for the
    // next run.
    const std::string partial = ReadFileOrEmpty(Partial());
    EXPECT_GT(partial.size(), 256u * 1024);
    EXPECT_TRUE(encrypted_.starts_with(partial));
    // The partial download is recorded as the program's, so a later clean-up may take it.
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{CWrittenFiles::kFileName, "notes.txt",
                                                          Partial().filename().string()}));
}

// ---- options and configured behaviour ----

TEST_F(CliEndToEndTest, RangedDownloadFetchesOneMebibytePerRequest) {
    const auto server = Serve(*Big().catalogue);
    const fs::path folder = NewFolder("downloads");
    CliRun run(Args(folder, {"-M", "1"}), Environment(*server, *Big().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    ExpectInstalled(folder, Big().catalogue2, Big().north2);

    const std::uint64_t size = Big().catalogue2Update.size;
    const std::size_t pieces = static_cast<std::size_t>((size + kMiB - 1) / kMiB);
    const auto requests = FileRequests(WaitForRequests(*server, 0, Big().catalogue2Update.servedName, pieces),
                                       Big().catalogue2Update.servedName);
    ASSERT_EQ(requests.size(), pieces) << ::testing::PrintToString(requests);
    std::uint64_t total = 0;
    for (const auto& [status, bytes] : requests) {
        EXPECT_EQ(status, 206);
        EXPECT_LE(bytes, kMiB);
        total += bytes;
    }
    EXPECT_EQ(total, size);
}

TEST_F(CliEndToEndTest, BetaOptionInstallsTheBetaLevel) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    CliRun run(Args(folder, {"-B"}), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    EXPECT_NE(run.Output().find(SafeFormat(English(kTextLevel), 4)), std::string::npos) << run.Output();
    // brand-north has no beta: its released level comes.
    ExpectInstalled(folder, Small().catalogue4, Small().north2);
}

// Files of an earlier level that the program wrote go; a file of the user's that a server names
// as superseded stays.
TEST_F(CliEndToEndTest, FilesOfAnEarlierLevelAreDeleted) {
    const fs::path folder = NewFolder("downloads");
    const std::string earlier = Small().catalogue1Update.fileName;
    WriteFileBytes(folder / earlier, "the archive of level 1");
    WriteFileBytes(folder / (earlier + ".tmp"), "part of the download of level 1");
    WriteFileBytes(folder / "notes.txt", "keep me\n");
    {
        CDownloadFolder downloads;
        ASSERT_TRUE(downloads.Open(folder));
        ASSERT_TRUE(CWrittenFiles::Add(downloads, earlier));
        ASSERT_TRUE(CWrittenFiles::Add(downloads, earlier + ".tmp"));
    }

    const auto server = Serve(*Small().catalogue);
    CliRun run(Args(folder), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    EXPECT_FALSE(Exists(folder / earlier));
    EXPECT_FALSE(Exists(folder / (earlier + ".tmp")));
    EXPECT_EQ(ReadFileOrEmpty(folder / "notes.txt"), "keep me\n");
    ExpectInstalled(folder, Small().catalogue2, Small().north2, {"notes.txt"});
}

TEST_F(CliEndToEndTest, RestartIfFinishedFetchesAnInstalledUpdateAgain) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    const std::map<std::string, std::string> restart = {{"Option.RestartIfFinished", "true"}};
    {
        CliRun first(Args(folder), Environment(*server, *Small().catalogue, restart));
        ASSERT_EQ(RunToEnd(first), kExitFinished) << first.Transcript();
    }
    const std::size_t mark = WaitForRequests(*server, 0, " /files/", 2).size();
    WriteFileBytes(folder / kCatalogueFolder / "added by hand.txt", "x");

    CliRun second(Args(folder), Environment(*server, *Small().catalogue, restart));
    ASSERT_EQ(RunToEnd(second), kExitFinished) << second.Transcript();
    const std::vector<std::string> requests = WaitForRequests(*server, mark, " /files/", 2);
    EXPECT_EQ(FileRequests(requests, Small().catalogue2Update.servedName).size(), 1u)
        << ::testing::PrintToString(requests);
    EXPECT_EQ(FileRequests(requests, Small().north2Update.servedName).size(), 1u)
        << ::testing::PrintToString(requests);
    ExpectInstalled(folder, Small().catalogue2, Small().north2);
}

TEST_F(CliEndToEndTest, GermanTextsWithDashS) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    CliRun run(Args(folder, {"-S", "de"}), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    const std::string& out = run.Output();
    EXPECT_NE(out.find(SafeFormat(LanguageText("DE", kTextLevel), 2)), std::string::npos) << out;
    EXPECT_NE(out.find(Completed(folder / kCatalogueFolder, "DE")), std::string::npos) << out;
    EXPECT_EQ(out.find(English(kTextLevel).substr(0, 20)), std::string::npos) << out;
}

// ---- kill -9 in each step, then a new run ----

// What a killed run left of the catalogue variant, which goes first in every step.
struct Leftovers {
    std::optional<std::uint64_t> download;  // the .tmp file
    std::optional<std::uint64_t> archive;   // the decrypted .7z
    bool marked = false;                    // the install folder counts as complete
    std::uint64_t fullDownload = 0;
    std::uint64_t fullArchive = 0;
};

struct KillCase {
    const char* name;
    int stepKey;
    // Whether the leftovers show that the kill came during this step.
    bool (*hitTheStep)(const Leftovers&);
};

void PrintTo(const KillCase& kill, std::ostream* out) {
    *out << kill.name;
}

class CliKillTest : public CliEndToEndTest, public ::testing::WithParamInterface<KillCase> {
protected:
    static Leftovers LeftoversIn(const fs::path& folder) {
        const fs::path archive = folder / Big().catalogue2Update.fileName;
        const fs::path download = archive.string() + ".tmp";
        Leftovers left;
        if (Exists(download)) left.download = SizeOr(download, 0);
        if (Exists(archive)) left.archive = SizeOr(archive, 0);
        left.marked = Exists(folder / kCatalogueFolder / CInstalledMarker::kFileName);
        left.fullDownload = Big().catalogue2Update.size;
        left.fullArchive = Big().archiveSize;
        return left;
    }
};

TEST_P(CliKillTest, KillDuringTheStepThenANewRunEndsWithTheSameTree) {
    const KillCase& kill = GetParam();
    const bool downloading = kill.stepKey == kStepDownload;
    const fs::path download = Big().catalogue2Update.fileName + ".tmp";
    // The download is paced so that a partial file can be waited for; the other steps run at full
    // speed.
    const auto server =
        downloading ? Serve(*Big().catalogue, {"--rate", kPacedRate}) : Serve(*Big().catalogue);

    // The kill must land while the step runs; a loaded machine may let a short step pass first.
    fs::path folder;
    std::uint64_t partial = 0;
    bool hit = false;
    for (int attempt = 1; attempt <= 3 && !hit; ++attempt) {
        folder = NewFolder("downloads-" + std::to_string(attempt));
        CliRun run(Args(folder, {"--yes"}), Environment(*server, *Big().catalogue));
        const std::optional<std::string> line = run.WaitForLine(StepLine(kill.stepKey), 30s);
        if (downloading && line) {
            ASSERT_TRUE(WaitForSize(folder / download, 2 * kMiB, 10s)) << run.Transcript();
        }
        run.Signal(SIGKILL);
        const int code = run.Finish();
        if (code != 128 + SIGKILL) {
            // The step passed before its line was read, or before the kill.
            ASSERT_EQ(code, kExitFinished) << run.Transcript();
            continue;
        }
        partial = SizeOr(folder / download, 0);
        hit = kill.hitTheStep(LeftoversIn(folder));
    }
    ASSERT_TRUE(hit) << "three runs were all past " << kill.name
                     << " before the kill; left: " << ::testing::PrintToString(Entries(folder));

    // The new run takes up what the killed one left.
    const auto fullSpeed = downloading ? Serve(*Big().catalogue) : nullptr;
    const RefServerProcess& again = fullSpeed ? *fullSpeed : *server;
    const std::size_t mark = RequestLines(again).size();
    CliRun rerun(Args(folder, {"--yes"}), Environment(again, *Big().catalogue));
    ASSERT_EQ(RunToEnd(rerun), kExitFinished) << rerun.Transcript();
    ExpectInstalled(folder, Big().catalogue2, Big().north2);
    EXPECT_NE(rerun.Output().find(Completed(folder / kCatalogueFolder)), std::string::npos) << rerun.Output();

    const std::string& served = Big().catalogue2Update.servedName;
    const auto requests = FileRequests(downloading ? WaitForRequests(again, mark, served + " 206 ", 1)
                                                   : WaitForRequests(again, mark, "/updatedescription", 3),
                                       served);
    if (downloading) {
        // Resumed where the killed run stopped, not fetched from the start.
        ASSERT_GT(partial, 0u);
        const std::pair<int, std::uint64_t> resumed{206, Big().catalogue2Update.size - partial};
        EXPECT_NE(std::find(requests.begin(), requests.end(), resumed), requests.end())
            << ::testing::PrintToString(RequestLines(again, mark));
    } else {
        EXPECT_TRUE(requests.empty()) << "the download was complete; fetched again: "
                                      << ::testing::PrintToString(RequestLines(again, mark));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, CliKillTest,
    ::testing::Values(
        // A partial download, nothing decrypted.
        KillCase{"Download", kStepDownload,
                 [](const Leftovers& l) {
                     return l.download && *l.download > 0 && *l.download < l.fullDownload && !l.archive;
                 }},
        // The whole download, no archive yet (it appears under its name only when complete).
        KillCase{"Decrypt", kStepDecrypt,
                 [](const Leftovers& l) { return l.download == l.fullDownload && !l.archive; }},
        // The archive is there, the download goes only after the digest matched. The digest was
        // computed while decrypting, so Verify only lets the download go: the kill lands just before
        // that or just after it, before anything is unpacked; the next run takes up either.
        KillCase{"Verify", kStepVerify,
                 [](const Leftovers& l) {
                     return l.archive == l.fullArchive && !l.marked &&
                            (l.download == l.fullDownload || !l.download);
                 }},
        // Verified (download gone), the archive still there: it goes only after a complete unpack.
        KillCase{"Unpack", kStepUnpack,
                 [](const Leftovers& l) { return !l.download && l.archive == l.fullArchive && !l.marked; }}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// ---- the network: an authenticating proxy, stalled servers ----

class CliNetworkTest : public CliEndToEndTest {
protected:
    dl::NoProxyEnvironment noProxy_;
};

// Behind squid with Basic authentication, the access data given as options serve every request
// of the session: the profile, each ticket, the update descriptions and the downloads.
TEST_F(CliNetworkTest, ProxyAccessDataByOptionServeTheWholeInstallation) {
    if (SquidServer::Binary().empty())
        GTEST_SKIP() << "squid is not installed; scripts/install-deps installs it";
    SquidServer squid("wendra", "Pr0xy-Pass");
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    CliEnvironment environment = Environment(*server, *Small().catalogue);
    environment.extra["http_proxy"] = squid.Url();
    CliRun run(Args(folder, {"--proxy-user", "wendra", "--proxy-password", "Pr0xy-Pass"}), environment);
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript() << squid.AccessLog();
    ExpectInstalled(folder, Small().catalogue2, Small().north2);
    const std::string log = squid.AccessLog();
    EXPECT_NE(log.find("TCP_MISS/200 "), std::string::npos) << log;
    EXPECT_NE(log.find("/updatedescription"), std::string::npos) << log;
    EXPECT_NE(log.find("/files/"), std::string::npos) << log;
}

// Waits until the server has read a request whose target holds `needle`.
bool WaitForRequest(const FaultServer& server, std::string_view needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const auto& request : server.Requests()) {
            if (request.target.find(needle) != std::string::npos) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// SIGTERM while the profile service keeps the login waiting: the run ends at once, not when the
// request's time-out fires.
TEST_F(CliNetworkTest, TerminateDuringAStalledLoginEndsWithinSeconds) {
    FaultServer stalled;
    stalled.On("*", [&stalled](const httplib::Request&, httplib::Response& response) {
        stalled.Pause(60s);
        response.status = 503;
    });
    CliRun run(Args(NewFolder("downloads")), Environment(stalled.Url(""), *Small().catalogue));
    ASSERT_TRUE(WaitForRequest(stalled, "/", 20s)) << run.Transcript();
    std::this_thread::sleep_for(300ms);
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(10s), kExitAborted) << run.Transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s) << run.Transcript();
}

// SIGTERM while the file server sends nothing: the worker notices the stop within about a second
// and the run ends after its clean-up, well inside the controller's 5-second wait. A forwarding
// proxy passes the service requests to the reference server and holds the file requests.
TEST_F(CliNetworkTest, TerminateDuringAStalledDownloadEndsWithinSeconds) {
    const auto server = Serve(*Small().catalogue);
    FaultServer proxy;
    proxy.On("*", [&proxy, &server](const httplib::Request& request, httplib::Response& response) {
        const std::size_t scheme = request.target.find("://");
        const std::size_t path = scheme == std::string::npos ? 0 : request.target.find('/', scheme + 3);
        const std::string target = path == std::string::npos ? "/" : request.target.substr(path);
        if (target.find("/files/") != std::string::npos) {
            proxy.Pause(60s);
            response.status = 503;
            return;
        }
        auto client = server->Client();
        client->set_url_encode(false);
        const httplib::Result answer =
            request.method == "POST"
                ? client->Post(target, request.body, request.get_header_value("Content-Type"))
                : client->Get(target);
        if (!answer) {
            response.status = 502;
            return;
        }
        response.status = answer->status;
        response.set_content(answer->body, answer->get_header_value("Content-Type"));
    });
    const fs::path folder = NewFolder("downloads");
    CliEnvironment environment = Environment(*server, *Small().catalogue);
    environment.extra["http_proxy"] = proxy.Url("");
    CliRun run(Args(folder), environment);
    ASSERT_TRUE(WaitForRequest(proxy, "/files/", 30s)) << run.Transcript();
    std::this_thread::sleep_for(300ms);
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(15s), kExitAborted) << run.Transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 4s) << run.Transcript();
    // SIGTERM keeps what is downloaded: here at most the program's record and an empty partial file.
    for (const std::string& entry : Entries(folder)) {
        EXPECT_TRUE(entry == CWrittenFiles::kFileName || entry == Small().catalogue2Update.fileName + ".tmp")
            << entry << "\n"
            << run.Transcript();
    }
    EXPECT_EQ(SizeOr(folder / (Small().catalogue2Update.fileName + ".tmp"), 0), 0u);
}

// ---- at a terminal ----

class CliTerminalTest : public CliEndToEndTest {
protected:
    // Every draw of the live line fits the columns less one; those of the download keep the percent.
    static void ExpectDrawsFit(const std::vector<std::string>& draws, std::size_t columns,
                               const std::string& downloadName) {
        for (const std::string& draw : draws) {
            EXPECT_LE(frontend::CDisplayWidth::Of(draw), columns - 1) << columns << ": " << draw;
            if (draw.starts_with(downloadName)) {
                EXPECT_NE(draw.find('%'), std::string::npos) << columns << ": " << draw;
            }
        }
    }

    // A run at a terminal `columns` wide in a new folder `name`, on a server slow enough that the
    // big download can be acted on.
    void StartSlowRun(const std::string& name, unsigned short columns) {
        server_ = Serve(*Big().catalogue, {"--rate", std::to_string(4 * kMiB)});
        folder_ = NewFolder(name);
        download_ = folder_ / (Big().catalogue2Update.fileName + ".tmp");
        run_ = std::make_unique<PtyRun>(Args(folder_), Environment(*server_, *Big().catalogue), columns);
    }

    // The same, caught after the first MiB of the catalogue variant's download.
    void StartAndCatchDownload(const std::string& name, unsigned short columns) {
        StartSlowRun(name, columns);
        ASSERT_TRUE(WaitForSize(download_, kMiB, 30s)) << run_->Screen();
    }

    std::unique_ptr<RefServerProcess> server_;
    fs::path folder_;
    fs::path download_;
    std::unique_ptr<PtyRun> run_;
};

TEST_F(CliTerminalTest, EveryStatusDrawFitsTheWidthAndKeepsThePercent) {
    const auto server = Serve(*Big().catalogue, {"--rate", std::to_string(16 * kMiB)});
    for (const char* language : {"EN", "JA"}) {
        for (const unsigned short columns : {40, 80, 120}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(columns));
            const fs::path folder = NewFolder(std::string("tty-") + language + std::to_string(columns));
            PtyRun run(Args(folder, {"-S", language}), Environment(*server, *Big().catalogue), columns);
            ASSERT_EQ(run.Finish(), kExitFinished) << run.Screen();
            ExpectInstalled(folder, Big().catalogue2, Big().north2);
            const std::vector<std::string> draws = StatusDraws(run.Screen());
            const std::string downloadName = LanguageText(language, kStepDownload);
            const auto downloading = std::count_if(draws.begin(), draws.end(), [&](const std::string& draw) {
                return draw.starts_with(downloadName);
            });
            EXPECT_GT(downloading, 1) << run.Screen();
            ExpectDrawsFit(draws, columns, downloadName);
            // The pause key is named when the line first appears.
            ASSERT_FALSE(draws.empty());
            if (columns == 120) {
                EXPECT_NE(draws.front().find("p: pause"), std::string::npos) << draws.front();
            }
        }
    }
}

TEST_F(CliTerminalTest, NarrowingTheTerminalRedrawsWithoutScraps) {
    StartSlowRun("tty-resize", 120);
    const std::string downloadName = English(kStepDownload);
    ASSERT_TRUE(run_->WaitForText("\r" + downloadName, 30s)) << run_->Screen();
    ASSERT_TRUE(run_->WaitForText("\x1b[K", 5s)) << run_->Screen();
    const std::size_t before = run_->Screen().size();
    run_->Resize(40);
    // The wide line a re-wrapping terminal spread over several rows is cleared, then drawn anew.
    ASSERT_TRUE(run_->WaitForText("A\x1b[J\r", 5s)) << run_->Screen();
    ASSERT_EQ(run_->Finish(), kExitFinished) << run_->Screen();
    const std::string after = run_->Screen().substr(before);
    const std::vector<std::string> draws = StatusDraws(after);
    ASSERT_FALSE(draws.empty());
    ExpectDrawsFit(draws, 40, downloadName);
    ExpectInstalled(folder_, Big().catalogue2, Big().north2);
}

// Standard output into a file: the questions and the live line still reach the person at the
// terminal; the file gets the results only.
TEST_F(CliTerminalTest, RedirectedOutputKeepsPromptsOnTheTerminal) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("tty-redirected");
    const fs::path file = work_ / "out.txt";
    PtyRun run({"-A", "DEMO", "-U", "demo", "--folder", folder.string()},
               Environment(*server, *Small().catalogue), 80, file);
    ASSERT_TRUE(run.WaitForText("Password: ", 30s)) << run.Screen();
    ASSERT_TRUE(run.WaitForEchoOff(10s)) << run.Screen();
    run.Type("demo\n");
    ASSERT_EQ(run.Finish(), kExitFinished) << run.Screen();
    ExpectInstalled(folder, Small().catalogue2, Small().north2);
    const std::string out = ReadFileBytes(file);
    EXPECT_EQ(out.find("Password"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_TRUE(HasStepLine(out, kStepDownload)) << out;
    EXPECT_NE(out.find(Completed(folder / kCatalogueFolder)), std::string::npos) << out;
    EXPECT_EQ(run.Screen().find(Completed(folder / kCatalogueFolder)), std::string::npos) << run.Screen();
}

TEST_F(CliTerminalTest, CtrlCAtTheTerminalAsksThereAndKeepLeavesThePartialDownload) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload("tty-interrupt", 80));
    run_->Type("\x03");
    ASSERT_TRUE(run_->WaitForText("[C/k/d] ", 10s)) << run_->Screen();
    run_->Type("k\n");
    ASSERT_EQ(run_->Finish(), kExitAborted) << run_->Screen();
    EXPECT_EQ(Entries(folder_),
              (std::vector<std::string>{CWrittenFiles::kFileName, download_.filename().string()}));
}

TEST_F(CliTerminalTest, ThePauseKeyPausesAndResumesToTheSameTree) {
    ASSERT_NO_FATAL_FAILURE(StartAndCatchDownload("tty-pause", 100));
    run_->Type("p");
    ASSERT_TRUE(run_->WaitForText("paused, p: resume", 10s)) << run_->Screen();
    // Paused: neither the file nor the server's log moves any more.
    std::this_thread::sleep_for(300ms);
    const std::uint64_t size = SizeOr(download_, 0);
    const std::size_t requests = RequestLines(*server_).size();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(SizeOr(download_, 0), size);
    EXPECT_EQ(RequestLines(*server_).size(), requests);
    EXPECT_LT(size, Big().catalogue2Update.size);
    run_->Type(" ");
    ASSERT_EQ(run_->Finish(), kExitFinished) << run_->Screen();
    ExpectInstalled(folder_, Big().catalogue2, Big().north2);
}

// ---- retries, the receive-speed limit, a missing folder ----

class CliRetryTest : public CliEndToEndTest {
protected:
    // A run on a slow server, caught after the first MiB of the big download.
    void StartSlowDownload(const std::vector<std::string>& more) {
        server_ = Serve(*Big().catalogue, {"--rate", std::to_string(4 * kMiB)});
        folder_ = NewFolder("downloads");
        environment_ = Environment(*server_, *Big().catalogue);
        run_ = std::make_unique<CliRun>(Args(folder_, more), environment_);
        ASSERT_TRUE(WaitForSize(Download(), kMiB, 30s)) << run_->Transcript();
    }

    fs::path Download() const { return folder_ / (Big().catalogue2Update.fileName + ".tmp"); }

    std::unique_ptr<RefServerProcess> server_;
    fs::path folder_;
    CliEnvironment environment_;
    std::unique_ptr<CliRun> run_;
};

TEST_F(CliRetryTest, ServerGoneAndBackWithinTheRetriesResumesWithoutFetchingAByteTwice) {
    ASSERT_NO_FATAL_FAILURE(StartSlowDownload({}));
    const std::string address = server_->BaseUrl().substr(server_->BaseUrl().find("://") + 3);
    const std::string listen = address.substr(0, address.find('/'));
    ASSERT_TRUE(server_->StopWith(SIGTERM));
    const std::optional<std::string> retrying = run_->WaitForLine(
        [](std::string_view line) { return line.starts_with("retrying in ") && line.ends_with(" of 5"); },
        30s);
    ASSERT_TRUE(retrying) << run_->Transcript();
    EXPECT_EQ(*retrying, "retrying in 2 s, 1 of 5");
    const std::uint64_t onDisk = SizeOr(Download(), 0);
    ASSERT_GT(onDisk, 0u);
    ASSERT_LT(onDisk, Big().catalogue2Update.size);

    // The same address again, at full speed.
    server_ =
        std::make_unique<RefServerProcess>(Big().catalogue->Folder(), std::vector<std::string>{}, listen);
    ASSERT_EQ(RunToEnd(*run_), kExitFinished) << run_->Transcript();
    ExpectInstalled(folder_, Big().catalogue2, Big().north2);
    // The failure was said in words, with the address, and that the download resumes.
    EXPECT_NE(run_->Errors().find(listen), std::string::npos) << run_->Transcript();
    EXPECT_NE(run_->Errors().find("(3100)"), std::string::npos) << run_->Transcript();

    // Only the missing bytes came from the server that came back, in ranged answers.
    const std::vector<std::string> lines = WaitForRequests(*server_, 0, " GET /files/", 2);
    std::uint64_t ranged = 0;
    for (const auto& [status, bytes] : FileRequests(lines, Big().catalogue2Update.servedName)) {
        if (status == 206) ranged += bytes;
    }
    EXPECT_EQ(ranged, Big().catalogue2Update.size - onDisk) << ::testing::PrintToString(lines);
}

TEST_F(CliRetryTest, NoTriesFailsAtOnceAndKeepsThePartialDownloadForTheNextRun) {
    ASSERT_NO_FATAL_FAILURE(StartSlowDownload({"--tries", "0"}));
    ASSERT_TRUE(server_->StopWith(SIGTERM));
    ASSERT_EQ(run_->Finish(20s), kExitFailed) << run_->Transcript();
    EXPECT_EQ(run_->Output().find("retrying"), std::string::npos) << run_->Transcript();
    EXPECT_NE(run_->Errors().find("the next run resumes the download"), std::string::npos)
        << run_->Transcript();
    EXPECT_GT(SizeOr(Download(), 0), 0u);
}

// ---- failures in words ----

// The service says no: the console names the service's address and its own reason, with the code.
TEST_F(CliEndToEndTest, ARefusedLoginNamesTheServiceAndItsReason) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    std::vector<std::string> args = {"-A",       "DEMO",         "-U", "demo", "-P", "not-the-password",
                                     "--folder", folder.string()};
    CliRun run(args, Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitLoginFailed) << run.Transcript();
    const std::string address = server->BaseUrl().substr(server->BaseUrl().find("://") + 3);
    const std::string words = "the login service at " + address.substr(0, address.find('/')) +
                              " refused the login: unknown account or wrong password (its error 12) (3006)\n";
    EXPECT_NE(run.Errors().find(words), std::string::npos) << words << run.Transcript();
    EXPECT_EQ(Entries(folder), std::vector<std::string>{});
}

// A complete download of this program's whose padding cannot be: the console says why it cannot
// be decrypted, the download is deleted, and the next run fetches it again and finishes.
TEST_F(CliEndToEndTest, ADamagedDownloadSaysWhyItCannotBeDecryptedAndIsFetchedAgain) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = NewFolder("downloads");
    const PackagedUpdate& update = Small().catalogue2Update;
    std::string encrypted = ReadFileBytes(Small().catalogue->Folder() / "files" / update.servedName);
    // CBC: a bit flipped in the cipher block before the last flips it in the padding length (1 to 8),
    // which makes it at least 0xf1.
    encrypted[encrypted.size() - 9] = static_cast<char>(encrypted[encrypted.size() - 9] ^ 0xf0);
    const fs::path download = folder / (update.fileName + ".tmp");
    WriteFileBytes(download, encrypted);
    {
        CDownloadFolder downloads;
        ASSERT_TRUE(downloads.Open(folder));
        ASSERT_TRUE(CWrittenFiles::Add(downloads, download.filename().string()));
    }

    {
        CliRun run(Args(folder), Environment(*server, *Small().catalogue));
        ASSERT_EQ(RunToEnd(run), kExitFailed) << run.Transcript();
        const std::string words = "cannot decrypt the download \"" + download.string() + "\" into \"" +
                                  (folder / update.fileName).string() +
                                  "\": the download is damaged or the key does not fit it (its padding is "
                                  "impossible); it was deleted and the next run downloads it again (3204)\n";
        EXPECT_NE(run.Errors().find(words), std::string::npos) << words << run.Transcript();
        EXPECT_FALSE(Exists(download));
        EXPECT_FALSE(Exists(folder / update.fileName));
    }
    CliRun again(Args(folder), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(again), kExitFinished) << again.Transcript();
    ExpectInstalled(folder, Small().catalogue2, Small().north2);
}

TEST_F(CliEndToEndTest, LimitRateHoldsTheDownloadBelowTheRate) {
    const auto server = Serve(*Big().catalogue);
    const fs::path folder = NewFolder("downloads");
    // 32 MiB at 4 MiB/s take about 8 s; the loopback alone needs well under one. Half of it is the
    // bound: libcurl averages the rate and lets a first burst through.
    const CliEnvironment environment = Environment(*server, *Big().catalogue);
    CliRun run(Args(folder, {"--limit-rate", "4M"}), environment);
    ASSERT_TRUE(run.WaitForLine(StepLine(kStepDownload), 30s)) << run.Transcript();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.WaitForLine(StepLine(kStepDecrypt), 120s)) << run.Transcript();
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, 4s) << run.Transcript() << ReadFileOrEmpty(environment.tmp / "WendraLog.txt");
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    ExpectInstalled(folder, Big().catalogue2, Big().north2);
}

TEST_F(CliEndToEndTest, AMissingFolderIsCreatedWithItsParents) {
    const auto server = Serve(*Small().catalogue);
    const fs::path folder = work_ / "demo-install" / "nested";
    ASSERT_FALSE(Exists(work_ / "demo-install"));
    CliRun run(Args(folder, {"--yes"}), Environment(*server, *Small().catalogue));
    ASSERT_EQ(RunToEnd(run), kExitFinished) << run.Transcript();
    ExpectInstalled(folder, Small().catalogue2, Small().north2);
    EXPECT_NE(run.Output().find("Created the download folder " + folder.string()), std::string::npos)
        << run.Transcript();
}

}  // namespace
}  // namespace wendra::test::cli_e2e
