// Blowfish-CBC on one thread against `openssl enc -bf-cbc`, side by side on the same file.
//
//   bench_blowfish [--work-dir DIR] [--size-mb N] [--repeat N]
//
// Both sides read a file and write a file: ours in 16 MB pieces with one key set-up per piece and
// the chain carried from piece to piece, each piece read, run and written 1 MiB at a time, as the
// file decryption does. openssl's cipher text is the
// reference for our encryption and the input of both decryptions; every output is compared byte
// for byte. Each figure is the best of --repeat (default 3) runs; the sides take turns going first
// and every run starts after a sync.
#include <random>

#include "BenchSupport.h"
#include "util/Blowfish.h"
#include "util/BlowfishKernels.h"
#include "util/HexCoding.h"

namespace {

using namespace wendra::bench;
using wendra::CBlowfish;

constexpr std::size_t kPiece = 16000000;
// The file decryption's read and write size: a buffer this small stays in the processor's cache
// between the read, the cipher and the write.
constexpr std::size_t kIoChunk = std::size_t{1} << 20;

// Reads `in` piece by piece and each piece chunk by chunk, runs the cipher over each chunk in
// place, writes `out`.
Timing RunOurs(bool decrypt, const fs::path& in, const fs::path& out, const std::vector<std::uint8_t>& key,
               const CBlowfish::Vector& iv) {
    std::vector<std::uint8_t> buffer(kIoChunk);
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    UniqueFd src = OpenOrDie(in, O_RDONLY);
    UniqueFd dst = OpenOrDie(out, O_WRONLY | O_CREAT | O_TRUNC);
    ::posix_fadvise(src.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    CBlowfish::Vector chain = iv;
    for (bool more = true; more;) {
        CBlowfish cipher;
        if (!cipher.SetKey(key)) Die("key refused");
        for (std::size_t done = 0; done < kPiece;) {
            const std::size_t n = ReadFull(src.Get(), buffer.data(), std::min(kIoChunk, kPiece - done));
            if (n == 0) {
                more = false;
                break;
            }
            if (n % CBlowfish::kBlockSize != 0) Die("input is not a multiple of 8 bytes");
            const bool ok = decrypt ? cipher.DecryptCbc(buffer.data(), buffer.data(), n, chain)
                                    : cipher.EncryptCbc(buffer.data(), buffer.data(), n, chain);
            if (!ok) Die("cipher refused the chunk");
            WriteFull(dst.Get(), buffer.data(), n);
            done += n;
        }
    }
    if (!dst.Close()) Die("closing the output failed");
    Timing timing;
    timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu = ProcessCpuSeconds() - cpuStart;
    return timing;
}

Timing RunOpenssl(bool decrypt, const fs::path& in, const fs::path& out, const std::vector<std::uint8_t>& key,
                  const CBlowfish::Vector& iv) {
    std::vector<std::string> args = {"openssl", "enc", "-bf-cbc"};
    if (decrypt) args.push_back("-d");
    for (const char* a : {"-provider", "legacy", "-provider", "default", "-nopad", "-K"})
        args.push_back(a);
    args.push_back(wendra::ToHexLower(key));
    args.push_back("-iv");
    args.push_back(wendra::ToHexLower(iv));
    args.push_back("-in");
    args.push_back(in.string());
    args.push_back("-out");
    args.push_back(out.string());
    return RunChild(std::move(args));
}

void Report(const char* what, std::uint64_t size, const Timing& ours, const Timing& theirs, double goal) {
    const double megabytes = static_cast<double>(size) / 1e6;
    const double ratio = theirs.wall / ours.wall;
    std::printf(
        "blowfish cbc %s: wendra %.1f MB/s, openssl %.1f MB/s, ratio %.2f (goal >= %.1f%s); "
        "by processor time: wendra %.1f MB/s, openssl %.1f MB/s, ratio %.2f\n",
        what, megabytes / ours.wall, megabytes / theirs.wall, ratio, goal, ratio >= goal ? "" : ", MISSED",
        megabytes / ours.cpu, megabytes / theirs.cpu, theirs.cpu / ours.cpu);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    theProgramName = "bench_blowfish";
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_blowfish [--work-dir DIR] [--size-mb N] [--repeat N]\n");
        return 2;
    }
    const std::uint64_t size = options.sizeMb << 20;
    const int repeat = options.repeat;
    ScratchDir dir(options.workDir, "bench_blowfish");

    std::mt19937_64 engine(std::random_device{}());
    std::vector<std::uint8_t> key(16);
    for (auto& b : key)
        b = static_cast<std::uint8_t>(engine());
    CBlowfish::Vector iv;
    for (auto& b : iv)
        b = static_cast<std::uint8_t>(engine());

    const fs::path plain = dir / "plain";
    const fs::path cipher = dir / "cipher";  // openssl's first cipher text, the input of the decryptions
    const fs::path ours = dir / "wendra.out";
    const fs::path theirs = dir / "openssl.out";
    std::printf("blowfish: %llu MiB in %s, best of %d, decryption kernel %s\n",
                static_cast<unsigned long long>(options.sizeMb), dir.path().c_str(), repeat,
                wendra::BlowfishCbcKernelName(wendra::ChosenBlowfishCbcKernel()));
    MakeRandomFile(plain, size);

    // openssl's cipher text is the reference for the encryptions and the input of the decryptions.
    RunOpenssl(false, plain, cipher, key, iv);

    // Each run starts without dirty pages of an earlier one, and the two sides take turns going
    // first, so that neither pays for the other's write-back.
    Timing best[2][2];  // [decrypt][0 = ours, 1 = openssl]
    for (const bool decrypt : {false, true}) {
        const fs::path& input = decrypt ? cipher : plain;
        const fs::path& expected = decrypt ? plain : cipher;
        for (int r = 0; r < repeat; ++r) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (turn == 0) == (r % 2 == 0);
                const fs::path& out = oursNow ? ours : theirs;
                ::sync();
                const Timing timing = oursNow ? RunOurs(decrypt, input, out, key, iv)
                                              : RunOpenssl(decrypt, input, out, key, iv);
                best[decrypt][oursNow ? 0 : 1].KeepBest(timing);
                if (!SameContent(out, expected)) {
                    Die(std::string(oursNow ? "our" : "openssl's") + (decrypt ? " plain" : " cipher") +
                        " text differs");
                }
                fs::remove(out);
            }
        }
    }
    Report("decrypt", size, best[1][0], best[1][1], 3.0);
    Report("encrypt", size, best[0][0], best[0][1], 1.0);
    return 0;
}
