// MD5Digest::DigestFile against md5sum, side by side on the same 1 GiB file.
//
//   bench_md5 [--work-dir DIR] [--size-mb N] [--repeat N]
//
// Each side runs as a child process of its own (so that its peak memory is its own) over a file
// that the page cache holds for both. Ours runs as the worker calls it, with a callback asked per
// 1024 bytes; a second line shows it without a callback. Both digests are compared. Each figure is
// the best of --repeat (default 3) runs; the sides take turns going first.
#include <atomic>
#include <fstream>

#include "BenchSupport.h"
#include "util/MD5Digest.h"

namespace {

using namespace wendra::bench;

// As the worker's: go on while running.
class CRunningFlag : public wendra::IMD5Callback {
public:
    bool Continue() override { return running_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> running_{true};
};

int RunDigestChild(const char* path, bool withCallback) {
    CRunningFlag flag;
    wendra::MD5Digest digest;
    const std::string text = digest.DigestFile(path, withCallback ? &flag : nullptr);
    std::printf("%s\n", text.c_str());
    return text.empty() ? 1 : 0;
}

std::string FirstWord(const fs::path& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

}  // namespace

int main(int argc, char** argv) {
    theProgramName = "bench_md5";
    if (argc == 4 && std::string(argv[1]) == "--run-digest")
        return RunDigestChild(argv[2], std::string(argv[3]) == "callback");
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_md5 [--work-dir DIR] [--size-mb N] [--repeat N]\n");
        return 2;
    }
    const std::uint64_t size = options.sizeMb << 20;
    ScratchDir dir(options.workDir, "bench_md5");
    const fs::path file = dir / "archive.7z";
    const fs::path output = dir / "digest.txt";
    std::printf("md5: %llu MiB in %s, best of %d\n", static_cast<unsigned long long>(options.sizeMb),
                dir.path().c_str(), options.repeat);
    std::fflush(stdout);
    MakeRandomFile(file, size);
    ::sync();

    const std::string self = SelfPath();
    // 0 = ours with a callback, 1 = md5sum, 2 = ours without a callback
    Timing best[3];
    std::string expected;
    for (int r = 0; r < options.repeat; ++r) {
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (turn + r) % 3;
            const Timing run =
                side == 1 ? RunChild({"md5sum", file.string()}, output)
                          : RunChild({self, "--run-digest", file.string(), side == 0 ? "callback" : "none"},
                                     output);
            best[side].KeepBest(run);
            const std::string digest = FirstWord(output);
            if (expected.empty()) expected = digest;
            if (digest.size() != 32 || digest != expected) Die("the digests differ");
        }
    }
    const double megabytes = static_cast<double>(size) / 1e6;
    const double ratio = best[1].wall / best[0].wall;
    std::printf("md5 file: wendra %.1f MB/s, md5sum %.1f MB/s, ratio %.2f (goal >= 0.95%s)\n",
                megabytes / best[0].wall, megabytes / best[1].wall, ratio, ratio >= 0.95 ? "" : ", MISSED");
    std::printf("  without a callback: wendra %.1f MB/s, ratio %.2f\n", megabytes / best[2].wall,
                best[1].wall / best[2].wall);
    std::printf("  by processor time: wendra %.1f MB/s, md5sum %.1f MB/s, ratio %.2f\n",
                megabytes / best[0].cpu, megabytes / best[1].cpu, best[1].cpu / best[0].cpu);
    std::printf("  peak memory: wendra %.1f MiB, md5sum %.1f MiB\n", MiB(best[0].peakKiB),
                MiB(best[1].peakKiB));
    return 0;
}
