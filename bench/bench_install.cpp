// The whole installation against the four peers that would do the same work one after another.
//
//   bench_install [--work-dir DIR] [--size-mb N] [--repeat N]
//
// N MiB (default 1024) of random files are packed by 7zz as a Copy archive (so that the pipeline,
// not LZMA decoding, is measured), packaged with `wendra-publish package` into a demo catalogue and
// served by `wendra-refserver` on loopback. wendra-cli then logs in and downloads, decrypts,
// verifies and unpacks it; the time of each step comes from its line-per-step output. In the same
// run the peers work on the same files: `curl -o` from the same server, `openssl enc -d -bf-cbc`,
// `md5sum` and `7zz x`. Goal: Wendra's time at most 0.45 x the peers' summed time, peak memory at
// most 40 MB. Each step's share of the whole is printed, and the time from the end of the download
// to the start of unpacking (goal under 0.3 s) with the floor the serial digest sets for it over
// this loopback; then over a link limited to 80 % of the rate the pipeline sustained, where the goal
// must hold. The installed tree is compared with the packed content.
//
// The window does the same installation, offscreen, driven by window-bench-driver in a process of
// its own (so that the peak memory is the window's). Goals: at most 1.03 x wendra-cli's time, peak
// memory at most 80 MB, and no refresh of the visible page slower than 16 ms while the worker runs.
// With --repeat N the console and the window take turns N times and the faster run of each counts.
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "BenchSupport.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"

namespace {

using namespace wendra::bench;
using Clock = std::chrono::steady_clock;

fs::path BinDir() {
    return fs::path(SelfPath()).parent_path();
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Attribute(const std::string& element, const std::string& name) {
    const std::regex pattern(" " + name + "=\"([^\"]*)\"");
    std::smatch match;
    if (!std::regex_search(element, match, pattern)) Die("no " + name + " in: " + element);
    return match[1];
}

// Runs a program with its standard output read line by line; each line gets the time since the
// start at which it arrived. Also gives the child's own peak memory.
struct TimedLine {
    double at;
    std::string text;
};
struct Run {
    Timing timing;
    std::vector<TimedLine> lines;
    int exitCode = -1;
    // Processor time of the program and the server together when the download began and when the
    // unpacking began; -1 where the step was not seen.
    double cpuAtDownload = -1;
    double cpuAtUnpacking = -1;
};

// A running process's processor time, all its threads, from /proc; 0 when it cannot be read.
double ProcessCpu(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    unsigned long long ticks[2] = {0, 0};
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks[index - 14] = std::strtoull(field.c_str(), nullptr, 10);
    return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Run RunWithLines(std::vector<std::string> args, pid_t server) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) Die("pipe failed");
    ::malloc_trim(0);
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) Die("cannot fork");
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Run run;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const double at = std::chrono::duration<double>(Clock::now() - start).count();
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string text = pending.substr(0, end);
            pending.erase(0, end + 1);
            double* mark = nullptr;
            if (text.rfind("Download ", 0) == 0)
                mark = &run.cpuAtDownload;
            else if (text.rfind("Unpacking ", 0) == 0)
                mark = &run.cpuAtUnpacking;
            if (mark != nullptr && *mark < 0) *mark = ProcessCpu(pid) + ProcessCpu(server);
            run.lines.push_back({at, std::move(text)});
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.timing.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.timing.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Whether two trees hold the same files with the same bytes; the installation's marker file
// (the only file Wendra adds) is left out.
bool SameTree(const fs::path& a, const fs::path& b) {
    std::map<fs::path, fs::path> filesA;
    for (const auto& entry : fs::recursive_directory_iterator(a))
        if (entry.is_regular_file()) filesA[fs::relative(entry.path(), a)] = entry.path();
    std::size_t filesB = 0;
    for (const auto& entry : fs::recursive_directory_iterator(b)) {
        if (!entry.is_regular_file() || entry.path().filename() == ".wendra-installed") continue;
        ++filesB;
        const auto found = filesA.find(fs::relative(entry.path(), b));
        if (found == filesA.end() || !SameContent(found->second, entry.path())) return false;
    }
    return filesB == filesA.size();
}

void DropCaches() {
    ::sync();
}

void KeepFaster(Run& best, Run run) {
    if (run.timing.wall < best.timing.wall) {
        const long peak = std::max(best.timing.peakKiB, run.timing.peakKiB);
        best = std::move(run);
        best.timing.peakKiB = peak;
    } else {
        best.timing.peakKiB = std::max(best.timing.peakKiB, run.timing.peakKiB);
    }
}

// One whole installation into an empty `install`; dies unless the program succeeds and the
// installed tree is the packed content. The folder is removed again to make room for the next.
Run InstallOnce(const std::string& name, std::vector<std::string> args, const fs::path& content,
                const fs::path& install, pid_t server) {
    fs::remove_all(install);
    fs::create_directories(install);
    DropCaches();
    Run run = RunWithLines(std::move(args), server);
    if (run.exitCode != 0) {
        for (const TimedLine& line : run.lines)
            std::fprintf(stderr, "%s\n", line.text.c_str());
        Die(name + " failed with exit code " + std::to_string(run.exitCode));
    }
    if (!SameTree(content, install / "ORVA-Catalogue")) {
        for (const auto& entry : fs::recursive_directory_iterator(install))
            std::fprintf(stderr, "  installed: %s\n", entry.path().c_str());
        Die(name + ": the installed tree differs from the packed content");
    }
    fs::remove_all(install);
    return run;
}

// The steps' lines begin with these.
const std::array<std::string, 4> kSteps = {"Download ", "Decrypt ", "Verify ", "Unpacking "};

// When each step printed its first line; the last entry is the end of the run, -1 a step not seen.
std::array<double, 5> StepStarts(const Run& run) {
    std::array<double, 5> starts{};
    starts.fill(-1);
    for (const TimedLine& line : run.lines)
        for (std::size_t s = 0; s < kSteps.size(); ++s)
            if (starts[s] < 0 && line.text.rfind(kSteps[s], 0) == 0) starts[s] = line.at;
    starts[4] = run.timing.wall;
    return starts;
}

// From `from` to `to`; -1 where either was not seen.
double Span(double from, double to) {
    return from >= 0 && to >= 0 ? to - from : -1;
}

// The download ends where the next step begins.
double DownloadEnd(const std::array<double, 5>& starts) {
    return starts[1] >= 0 ? starts[1] : starts[2];
}

double DownloadTime(const Run& run) {
    const std::array<double, 5> starts = StepStarts(run);
    return Span(starts[0], DownloadEnd(starts));
}

double LastByteToUnpacking(const Run& run) {
    const std::array<double, 5> starts = StepStarts(run);
    return Span(DownloadEnd(starts), starts[3]);
}

// Step times from the first line of each step to the first line of the next.
void PrintSteps(const char* label, const Run& run) {
    const std::array<double, 5> starts = StepStarts(run);
    std::printf("  %s %7.2f s  cpu %6.2f s  peak %.1f MiB  (start-up and login %.2f s", label,
                run.timing.wall, run.timing.cpu, MiB(run.timing.peakKiB), starts[0] < 0 ? 0.0 : starts[0]);
    for (std::size_t s = 0; s < kSteps.size(); ++s) {
        double next = -1;
        for (std::size_t t = s + 1; t < starts.size() && next < 0; ++t)
            next = starts[t];
        if (starts[s] >= 0) std::printf(", %s%.2f s", kSteps[s].c_str(), next - starts[s]);
    }
    std::printf(")\n");
    std::printf("  %s shares    ", label);
    for (std::size_t s = 0; s < kSteps.size(); ++s) {
        double next = -1;
        for (std::size_t t = s + 1; t < starts.size() && next < 0; ++t)
            next = starts[t];
        if (starts[s] >= 0)
            std::printf(" %s%.0f %%", kSteps[s].c_str(), 100.0 * (next - starts[s]) / run.timing.wall);
    }
    std::printf("\n");
    const double gap = LastByteToUnpacking(run);
    if (gap >= 0)
        std::printf("  %s last downloaded byte to the start of unpacking %.2f s (goal < 0.3 s)\n", label,
                    gap);
}

// The driver's "refresh: slowest X ms ..." line; -1 without one.
double SlowestRefreshMs(const Run& run) {
    for (const TimedLine& line : run.lines) {
        double ms = 0;
        if (std::sscanf(line.text.c_str(), "refresh: slowest %lf ms", &ms) == 1) return ms;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    theProgramName = "bench_install";
    Options options;
    options.repeat = 1;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_install [--work-dir DIR] [--size-mb N] [--repeat N]\n");
        return 2;
    }
    const fs::path bin = BinDir();
    ScratchDir scratch(options.workDir, "bench_install");
    const std::uint64_t size = options.sizeMb << 20;

    // The content: a few random files, packed without compression.
    const fs::path content = scratch / "content";
    fs::create_directories(content / "data");
    const std::uint64_t pieces = 4;
    for (std::uint64_t i = 0; i < pieces; ++i)
        MakeRandomFile(content / "data" / ("part" + std::to_string(i) + ".bin"), size / pieces);
    const fs::path archive = scratch / "catalogue.7z";
    RunChild({"7zz", "a", "-bd", "-mx0", "-m0=Copy", archive.string(), (content / "data").string()},
             scratch / "7zz-a.out");

    // The catalogue: the demo's account and variants, the catalogue variant replaced by the archive.
    const std::uint16_t port = wendra::test::PickFreeLoopbackPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const fs::path catalogue = scratch / "catalogue";
    RunChild({(bin / "wendra-publish").string(), "demo", catalogue.string(), "--listen", address},
             scratch / "demo.out");
    fs::remove(catalogue / "descriptions" / "catalogue.xml");
    RunChild({(bin / "wendra-publish").string(), "package", "--catalogue", catalogue.string(), "--variant",
              "catalogue", "--to", "1", archive.string()},
             scratch / "package.out");
    const std::string update = ReadText(scratch / "package.out");
    const std::string fileUri = Attribute(update, "uri");
    const std::string keyHex = Attribute(update, "key");
    const std::uint64_t encryptedSize = std::stoull(Attribute(update, "size"));

    wendra::test::ChildProcess server(
        {(bin / "wendra-refserver").string(), "--catalogue", catalogue.string(), "--listen", address},
        scratch / "server.log");
    for (int i = 0; i < 100 && !wendra::test::LoopbackAccepts(port); ++i)
        ::usleep(50000);
    if (!wendra::test::LoopbackAccepts(port)) Die("wendra-refserver did not start");

    std::printf("whole installation: %llu MiB archive (7z Copy), %llu bytes encrypted, over loopback\n",
                static_cast<unsigned long long>(fs::file_size(archive) >> 20),
                static_cast<unsigned long long>(encryptedSize));

    // Wendra: the console and the window, each into a folder of its own, alternately; the best
    // of --repeat runs of each counts.
    ::setenv("WENDRA_CONFIG", (catalogue / "client-config.bin").c_str(), 1);
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    const std::vector<std::string> access = {"-A", "DEMO", "-U", "demo", "-P", "demo"};
    Run wendra;
    Run window;
    const fs::path install = scratch / "install";
    std::vector<std::string> cli = {(bin / "wendra-cli").string()};
    cli.insert(cli.end(), access.begin(), access.end());
    cli.insert(cli.end(), {"--variant", "catalogue", "--folder", install.string(), "--yes"});
    for (int r = 0; r < options.repeat; ++r) {
        KeepFaster(wendra, InstallOnce("wendra-cli", cli, content, install, server.Pid()));
#ifdef WENDRA_BENCH_WINDOW
        std::vector<std::string> driver = {(bin / "window-bench-driver").string()};
        const fs::path windowInstall = scratch / "install-window";
        driver.insert(driver.end(), {"--variant", "catalogue", "--folder", windowInstall.string()});
        driver.insert(driver.end(), access.begin(), access.end());
        KeepFaster(window, InstallOnce("window-bench-driver", driver, content, windowInstall, server.Pid()));
#endif
    }
    // A link that the pipeline keeps up with: 80 % of the rate it sustained from the first byte to
    // the start of unpacking. Run before the peers, whose files the system's memory would first
    // have to give back.
    Run limited;
    std::uint64_t limitedRate = 0;
    const std::array<double, 5> starts = StepStarts(wendra);
    if (const double toUnpacking = Span(starts[0], starts[3]); toUnpacking > 0) {
        limitedRate = static_cast<std::uint64_t>(0.8 * static_cast<double>(encryptedSize) / toUnpacking);
        std::vector<std::string> limitedCli = cli;
        limitedCli.insert(limitedCli.end(), {"--limit-rate", std::to_string(limitedRate >> 10) + "k"});
        for (int r = 0; r < options.repeat; ++r)
            KeepFaster(limited,
                       InstallOnce("wendra-cli --limit-rate", limitedCli, content, install, server.Pid()));
    }
    PrintSteps("wendra-cli  ", wendra);
#ifdef WENDRA_BENCH_WINDOW
    PrintSteps("wendra      ", window);
    for (const TimedLine& line : window.lines) {
        if (line.text.rfind("refresh: ", 0) == 0 || line.text.rfind("window thread: ", 0) == 0)
            std::printf("    %s\n", line.text.c_str());
    }
#endif

    // The peers, one after another on the same files.
    const fs::path peerDownload = scratch / "peer.bin";
    DropCaches();
    const Timing curl =
        RunChild({"curl", "-sS", "--fail", "-o", peerDownload.string(), "http://" + address + "/" + fileUri});
    if (fs::file_size(peerDownload) != encryptedSize) Die("curl fetched a file of the wrong size");
    // openssl enc takes 16 key bytes at most; the packaged key has 20, so its output is not the
    // archive, but the work per byte is the same. The vector is the file's first 8 bytes.
    std::array<std::uint8_t, 8> vector{};
    {
        UniqueFd in = OpenOrDie(peerDownload, O_RDONLY);
        ReadFull(in.Get(), vector.data(), vector.size());
    }
    char ivHex[17];
    for (std::size_t i = 0; i < vector.size(); ++i)
        std::snprintf(ivHex + 2 * i, 3, "%02x", vector[i]);
    DropCaches();
    const Timing openssl = RunChild({"openssl", "enc", "-d", "-bf-cbc", "-nopad", "-provider", "legacy",
                                     "-provider", "default", "-K", keyHex.substr(0, 32), "-iv", ivHex, "-in",
                                     peerDownload.string(), "-out", (scratch / "peer.7z").string()});
    fs::remove(scratch / "peer.7z");
    DropCaches();
    const Timing md5sum = RunChild({"md5sum", archive.string()}, scratch / "md5sum.out");
    DropCaches();
    const Timing unpack =
        RunChild({"7zz", "x", "-bd", "-y", "-o" + (scratch / "peer-out").string(), archive.string()},
                 scratch / "7zz-x.out");
    const double peers = curl.wall + openssl.wall + md5sum.wall + unpack.wall;
    std::printf(
        "  curl -o      %7.2f s\n  openssl enc  %7.2f s\n  md5sum       %7.2f s\n  7zz x        %7.2f s\n",
        curl.wall, openssl.wall, md5sum.wall, unpack.wall);
    std::printf("  peers summed %7.2f s\n", peers);

    // Two floors of the time from the last byte to unpacking. Over a link faster than the serial
    // digest, what the digest has not read when the last byte arrives is left for after it: the
    // digest alone, less the download. And the processor time that the program and the server
    // spent from the first byte to unpacking needs at least its share of the cores' time.
    const double download = DownloadTime(wendra);
    const double gap = LastByteToUnpacking(wendra);
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const double work = wendra.cpuAtUnpacking - wendra.cpuAtDownload;
    std::printf(
        "last downloaded byte to unpacking over this loopback: %.2f s; floors: the digest alone %.2f s "
        "less the download %.2f s: %.2f s; the processor time to unpacking %.2f s on %u cores less the "
        "download: %.2f s\n",
        gap, md5sum.wall, download, std::max(0.0, md5sum.wall - download), work, cores,
        std::max(0.0, work / cores - download));
    if (limitedRate > 0) {
        PrintSteps("wendra-cli, limited", limited);
        const double limitedGap = LastByteToUnpacking(limited);
        std::printf("last downloaded byte to unpacking at %.0f MB/s (%.1f Gbit/s): %.2f s (goal < 0.3 s%s)\n",
                    static_cast<double>(limitedRate) / 1e6, static_cast<double>(limitedRate) * 8 / 1e9,
                    limitedGap, limitedGap >= 0 && limitedGap < 0.3 ? ", met" : ", NOT met");
    }
    const double ratio = wendra.timing.wall / peers;
    const double peakMiB = MiB(wendra.timing.peakKiB);
    std::printf(
        "whole installation: ratio %.2f of the peers' time (goal <= 0.45%s), peak %.1f MiB (goal <= 40%s)\n",
        ratio, ratio <= 0.45 ? ", met" : ", NOT met", peakMiB, peakMiB <= 40.0 ? ", met" : ", NOT met");
#ifdef WENDRA_BENCH_WINDOW
    const double windowRatio = window.timing.wall / wendra.timing.wall;
    const double windowPeak = MiB(window.timing.peakKiB);
    const double refresh = SlowestRefreshMs(window);
    std::printf(
        "window: ratio %.3f of wendra-cli's time (goal <= 1.03%s), peak %.1f MiB (goal <= 80%s), slowest "
        "refresh %.2f ms (goal <= 16%s)\n",
        windowRatio, windowRatio <= 1.03 ? ", met" : ", NOT met", windowPeak,
        windowPeak <= 80.0 ? ", met" : ", NOT met", refresh,
        refresh >= 0 && refresh <= 16.0 ? ", met" : ", NOT met");
#else
    std::printf("window: not built (WENDRA_GUI is off)\n");
#endif
    return 0;
}
