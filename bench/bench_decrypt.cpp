// DecryptFile against `openssl enc -d -bf-cbc`, side by side on the same 1 GiB file.
//
//   bench_decrypt [--work-dir DIR] [--size-mb N] [--repeat N]
//
// openssl enciphers a random file (with its padding); our input is that cipher text behind its
// vector, as the servers deliver it. Both outputs are compared with the plain text. Each side runs
// as a child process of its own, so that its peak memory is its own. DecryptFile syncs its output
// before it returns, openssl does not: the second line adds a sync of openssl's output to its time.
// Each figure is the best of --repeat (default 3) runs; the sides take turns going first and every
// run starts after a sync.
#include <random>

#include "BenchSupport.h"
#include "pipeline/DecryptFile.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"

namespace {

using namespace wendra::bench;

int RunDecryptChild(const char* source, const char* keyHex, const char* destination) {
    return wendra::DecryptFile(source, keyHex, destination) ? 0 : 1;
}

void Report(const char* what, std::uint64_t size, const Timing& ours, const Timing& theirs, double goal) {
    const double megabytes = static_cast<double>(size) / 1e6;
    const double ratio = theirs.wall / ours.wall;
    std::printf("%s: wendra %.1f MB/s, openssl %.1f MB/s, ratio %.2f (goal >= %.1f%s)\n", what,
                megabytes / ours.wall, megabytes / theirs.wall, ratio, goal, ratio >= goal ? "" : ", MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    theProgramName = "bench_decrypt";
    if (argc == 5 && std::string(argv[1]) == "--run-decrypt")
        return RunDecryptChild(argv[2], argv[3], argv[4]);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_decrypt [--work-dir DIR] [--size-mb N] [--repeat N]\n");
        return 2;
    }
    const std::uint64_t size = options.sizeMb << 20;
    ScratchDir dir(options.workDir, "bench_decrypt");

    std::mt19937_64 engine(std::random_device{}());
    std::vector<std::uint8_t> key(16);
    for (auto& b : key)
        b = static_cast<std::uint8_t>(engine());
    wendra::CBlowfish::Vector iv;
    for (auto& b : iv)
        b = static_cast<std::uint8_t>(engine());
    const std::string keyHex = wendra::ToHexLower(key);
    const std::string ivHex = wendra::ToHexLower(iv);

    const fs::path plain = dir / "plain";
    const fs::path cipher = dir / "cipher";      // openssl's input: the bare cipher text
    const fs::path download = dir / "file.tmp";  // ours: vector + cipher text
    const fs::path ours = dir / "wendra.out";
    const fs::path theirs = dir / "openssl.out";
    std::printf("decrypt file: %llu MiB in %s, best of %d\n", static_cast<unsigned long long>(options.sizeMb),
                dir.path().c_str(), options.repeat);
    std::fflush(stdout);
    MakeRandomFile(plain, size);
    RunChild({"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K", keyHex, "-iv",
              ivHex, "-in", plain.string(), "-out", cipher.string()});
    {
        UniqueFd out = OpenOrDie(download, O_WRONLY | O_CREAT | O_TRUNC);
        WriteFull(out.Get(), iv.data(), iv.size());
        UniqueFd in = OpenOrDie(cipher, O_RDONLY);
        std::vector<std::uint8_t> buffer(kWriteCall);
        while (const std::size_t n = ReadFull(in.Get(), buffer.data(), buffer.size()))
            WriteFull(out.Get(), buffer.data(), n);
    }

    const std::string self = SelfPath();
    Timing best[2];  // 0 = ours, 1 = openssl
    Timing synced;   // openssl including the sync of its output
    for (int r = 0; r < options.repeat; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (r % 2 == 0);
            ::sync();
            if (oursNow) {
                best[0].KeepBest(RunChild({self, "--run-decrypt", download.string(), keyHex, ours.string()}));
                if (!SameContent(plain, ours)) Die("our plain text differs");
                fs::remove(ours);
            } else {
                Timing run = RunChild({"openssl", "enc", "-d", "-bf-cbc", "-provider", "legacy", "-provider",
                                       "default", "-nopad", "-K", keyHex, "-iv", ivHex, "-in",
                                       cipher.string(), "-out", theirs.string()});
                best[1].KeepBest(run);
                const auto start = std::chrono::steady_clock::now();
                {
                    UniqueFd out = OpenOrDie(theirs, O_RDONLY);
                    if (::fsync(out.Get()) != 0) Die("fsync failed");
                }
                run.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                synced.KeepBest(run);
                // -nopad leaves the padding block (8 bytes of 8: the size is a multiple of 8).
                if (!SamePrefix(theirs, plain, size) || fs::file_size(theirs) != size + 8)
                    Die("openssl's plain text differs");
                fs::remove(theirs);
            }
        }
    }
    Report("decrypt file", size, best[0], best[1], 2.5);
    const double megabytes = static_cast<double>(size) / 1e6;
    std::printf("  with openssl's output synced as well: openssl %.1f MB/s, ratio %.2f\n",
                megabytes / synced.wall, synced.wall / best[0].wall);
    std::printf("  by processor time: wendra %.1f MB/s, openssl %.1f MB/s, ratio %.2f\n",
                megabytes / best[0].cpu, megabytes / best[1].cpu, best[1].cpu / best[0].cpu);
    std::printf("  peak memory: wendra %.1f MiB, openssl %.1f MiB\n", MiB(best[0].peakKiB),
                MiB(best[1].peakKiB));
    return 0;
}
