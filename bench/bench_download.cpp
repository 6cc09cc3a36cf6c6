// Downloads over loopback from a private nginx against `curl -s -o`, side by side on the same file.
//
//   bench_download [--work-dir DIR] [--size-mb N] [--repeat N] [--verbose]
//
// Single request (`Download`) and 10 MiB ranged requests (`MultiRequestDownload`) are each set
// against curl fetching the whole file; every figure is the best of --repeat runs, the sides take
// turns going first, and each run starts without dirty pages of an earlier one. The peak resident
// memory of a download is measured in a child process for a 100 MiB file and the large one.
#include <spawn.h>

#include <fstream>

#include "BenchSupport.h"
#include "download/DownloadFile.h"
#include "support/NginxServer.h"
#include "util/UniqueFd.h"

extern char** environ;

namespace {

using namespace wendra::bench;
using wendra::CDownloadFile;

// kMiB is 1,048,576; the file sizes below are sizeMb times this.
constexpr std::uint64_t kMiB = 1 << 20;
// Small enough that the heap of this process, which the measured child inherits, stays small.
constexpr std::size_t kPiece = kMiB;

// It fills the file in kPiece (1 MiB) writes of xorshift64* output. The seed is XORed with the
// size, so large.bin and small.bin get different bytes unless their sizes are equal. The last
// write is cut to whatever remains.
void MakeFile(const fs::path& path, std::uint64_t size) {
    UniqueFd out = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::uint64_t> words(kPiece / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
    for (std::uint64_t done = 0; done < size;) {
        for (auto& w : words) {  // xorshift64*: incompressible, fast to make
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            w = state * 0x2545F4914F6CDD1Dull;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - done));
        WriteFull(out.Get(), reinterpret_cast<const std::uint8_t*>(words.data()), n);
        done += n;
    }
    // Close is checked so that an error reported only on close stops the benchmark, rather than
    // leaving a short file for the later comparisons.
    if (!out.Close()) Die("closing " + path.string() + " failed");
}

// The worker's callback does this little per report.
class CountingProgress : public CDownloadFile::CProgress {
public:
    // It records the running byte count and returns true on every report, so the callback adds
    // almost nothing to the measured time.
    bool OnProgress(std::uint64_t done, std::uint64_t, std::uint32_t, std::uint32_t) override {
        last = done;
        return true;
    }
    std::uint64_t last = 0;
};

enum class Way { Single, Multi };

// Single makes one Download call. Multi first sets the expected size and a 10 MiB chunk size, then
// calls MultiRequestDownload. The timed runs and the memory child both come through here, so both
// measure the same work.
int Fetch(Way way, const std::string& url, const fs::path& out, std::uint64_t size, std::string& errorText) {
    CDownloadFile download;
    download.SetAgent("Wendra");
    CountingProgress progress;
    if (way == Way::Single) return download.Download(url, out, errorText, &progress);
    download.SetExpectedSize(size);
    download.SetChunkSize(10 * kMiB);
    return download.MultiRequestDownload(url, out, errorText, &progress);
}

// The clock covers only Fetch. Any result other than kResultOk ends the program, so a failed run
// never enters the best times.
double TimeOurs(Way way, const std::string& url, const fs::path& out, std::uint64_t size) {
    std::string errorText;
    const auto start = std::chrono::steady_clock::now();
    const int code = Fetch(way, url, out, size, errorText);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != CDownloadFile::kResultOk)
        Die("download failed with " + std::to_string(code) + " " + errorText);
    return seconds;
}

// The spawn, curl's whole run and the wait are all timed. Only a normal exit with status 0 counts
// as success.
double TimeCurl(const std::string& url, const fs::path& out) {
    std::vector<std::string> args = {"curl", "-s", "-o", out.string(), url};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) Die("cannot run curl");
    int status = 0;
    // When a signal interrupts waitpid, it waits again, so the time always runs to curl's exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("curl failed");
    return seconds;
}

// It returns the number after "field:" in /proc/self/status. For example, "VmRSS:    5120 kB"
// gives 5120, because strtoull skips the spaces and stops at " kB". If the field is missing, it
// returns 0.
std::uint64_t StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

struct Memory {
    double startMiB;
    double peakMiB;
};

// Runs one download in a child process: its resident set at the start and its peak (ru_maxrss).
Memory MeasureMemory(Way way, const std::string& url, const fs::path& out, std::uint64_t size) {
    // After fork the child's memory is its own, so its starting resident size reaches the parent
    // through this pipe.
    int fds[2];
    if (::pipe(fds) != 0) Die("pipe failed");
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Flushing before the fork keeps buffered output from being printed twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) {
        // This is read before the download starts, so it shows what the child holds as a copy of
        // the parent.
        const std::uint64_t start = StatusKiB("VmRSS");
        std::string errorText;
        const int code = Fetch(way, url, out, size, errorText);
        (void)!::write(writeEnd.Get(), &start, sizeof start);
        ::_exit(code == CDownloadFile::kResultOk ? 0 : 1);
    }
    // Closing the parent's write end means ReadFull sees end of file if the child dies without
    // writing, instead of blocking.
    writeEnd.Reset();
    std::uint64_t startKiB = 0;
    // gotStart is false when the child exited before it wrote its eight bytes.
    const bool gotStart = ReadFull(readEnd.Get(), reinterpret_cast<std::uint8_t*>(&startKiB),
                                   sizeof startKiB) == sizeof startKiB;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!gotStart || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the measured download failed");
    fs::remove(out);
    // ru_maxrss comes in KiB here, the same unit as VmRSS, so both are divided by 1024 to give
    // MiB.
    return {static_cast<double>(startKiB) / 1024.0, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The ratio is curl's time over ours. For example, curl at 9.5 s against ours at 10 s gives 0.95,
// which just meets the single-request goal.
void Report(const char* what, std::uint64_t size, double ours, double theirs, double goal) {
    const double oursRate = static_cast<double>(size) / 1e6 / ours;
    const double theirRate = static_cast<double>(size) / 1e6 / theirs;
    const double ratio = oursRate / theirRate;
    std::printf("download %s: wendra %.1f MB/s, curl %.1f MB/s, ratio %.2f (goal >= %.2f%s)\n", what,
                oursRate, theirRate, ratio, goal, ratio >= goal ? "" : ", MISSED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    theProgramName = "bench_download";
    Options options;
    bool verbose = false;
    // --verbose is the only extra flag this hook accepts. Any other unknown argument makes
    // ParseOptions return false, and the usage line is printed.
    const auto verboseFlag = [&verbose](const std::string& arg) {
        if (arg != "--verbose") return false;
        verbose = true;
        return true;
    };
    if (!ParseOptions(argc, argv, options, verboseFlag)) {
        std::fprintf(stderr,
                     "usage: bench_download [--work-dir DIR] [--size-mb N] [--repeat N] [--verbose]\n");
        return 2;
    }
    const std::uint64_t sizeMb = options.sizeMb;
    const int repeat = options.repeat;
    if (wendra::test::NginxServer::Binary().empty()) Die("nginx is not installed (scripts/install-deps)");
    // Both sides go straight to the loopback server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    // smallSize is 100 MiB, or the whole size when --size-mb is below 100. For example, --size-mb
    // 50 makes both files 50 MiB.
    const std::uint64_t size = sizeMb * kMiB;
    const std::uint64_t smallSize = std::min<std::uint64_t>(100, sizeMb) * kMiB;
    // nginx serves from an absolute root.
    const ScratchDir scratch(fs::absolute(options.workDir), "bench_download");
    const fs::path& dir = scratch.path();
    const fs::path root = dir / "root";
    fs::create_directories(root);

    std::printf("download: %llu MiB over loopback from nginx in %s, best of %d\n",
                static_cast<unsigned long long>(sizeMb), dir.c_str(), repeat);
    std::fflush(stdout);
    MakeFile(root / "large.bin", size);
    MakeFile(root / "small.bin", smallSize);

    // Starting nginx or building a URL may throw. Any exception ends the program through Die with
    // its message and exit status 2.
    try {
        wendra::test::NginxServer nginx(root);
        const std::string url = nginx.HttpUrl("large.bin");
        const fs::path ours = dir / "wendra.out";
        const fs::path theirs = dir / "curl.out";

        // Memory first, while this process is still small: the child starts as a copy of it.
        const Memory smallSingle = MeasureMemory(Way::Single, nginx.HttpUrl("small.bin"), ours, smallSize);
        const Memory largeSingle = MeasureMemory(Way::Single, url, ours, size);
        const Memory smallMulti = MeasureMemory(Way::Multi, nginx.HttpUrl("small.bin"), ours, smallSize);
        const Memory largeMulti = MeasureMemory(Way::Multi, url, ours, size);

        // One untimed fetch to /dev/null brings large.bin into the page cache, so every timed run
        // reads nginx's file from memory.
        TimeCurl(url, "/dev/null");           // the file into the page cache
        double best[3] = {1e30, 1e30, 1e30};  // curl, single, multi
        for (int r = 0; r < repeat; ++r) {
            for (int turn = 0; turn < 3; ++turn) {
                // The start rotates each round: round 0 runs curl, single, multi; round 1 runs
                // single, multi, curl; round 2 runs multi, curl, single. Each side therefore goes
                // first in turn.
                const int side = (turn + r) % 3;
                // Single and multi both write to `ours`, which works because the file is removed
                // after each run and runs never overlap.
                const fs::path& out = side == 0 ? theirs : ours;
                ::sync();
                const double seconds = side == 0   ? TimeCurl(url, out)
                                       : side == 1 ? TimeOurs(Way::Single, url, out, size)
                                                   : TimeOurs(Way::Multi, url, out, size);
                best[side] = std::min(best[side], seconds);
                if (verbose) {
                    static const char* const kNames[] = {"curl", "single", "multi"};
                    std::printf("  run %d %s: %.3f s, %.1f MB/s\n", r + 1, kNames[side], seconds,
                                static_cast<double>(size) / 1e6 / seconds);
                    std::fflush(stdout);
                }
                // Only the first round compares the copy with the source. Later rounds are timed
                // without reading the output back.
                if (r == 0 && !SameContent(out, root / "large.bin"))
                    Die(std::string(side == 0 ? "curl's" : "our") + " copy differs from the file");
                fs::remove(out);
            }
        }
        // best[1] and best[2] are each set against curl's best[0]. Single must reach 0.95 of
        // curl's rate, and multi 0.85.
        Report("single", size, best[1], best[0], 0.95);
        Report("multi 10 MiB ranges", size, best[2], best[0], 0.85);
        // The difference is the large file's peak minus the small file's peak. A figure near zero
        // means the download's memory does not grow with the file size.
        const auto printMemory = [&](const char* what, const Memory& small, const Memory& large) {
            std::printf(
                "download memory %s: peak RSS %.1f MiB for %llu MiB, %.1f MiB for %llu MiB (child started at "
                "%.1f MiB; difference %+.1f MiB, goal: flat)\n",
                what, small.peakMiB, static_cast<unsigned long long>(smallSize / kMiB), large.peakMiB,
                static_cast<unsigned long long>(sizeMb), large.startMiB, large.peakMiB - small.peakMiB);
        };
        printMemory("single", smallSingle, largeSingle);
        printMemory("multi", smallMulti, largeMulti);
    } catch (const std::exception& e) {
        Die(e.what());
    }
    return 0;
}
