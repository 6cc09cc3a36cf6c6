// Blowfish-CBC on one thread against `openssl enc -bf-cbc`, side by side on the same file.
//
//   bench_blowfish [--work-dir DIR] [--size-mb N] [--repeat N]
//
// Both sides read a file and write a file: ours in 16 MB pieces with one key set-up per piece and
// the chain carried from piece to piece, as the file decryption does. openssl's cipher text is the
// reference for our encryption and the input of both decryptions; every output is compared byte
// for byte. Each figure is the best of --repeat (default 3) runs; the sides take turns going first
// and every run starts after a sync.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "util/Blowfish.h"
#include "util/HexCoding.h"
#include "util/UniqueFd.h"

extern char** environ;

namespace {

using wendra::CBlowfish;
using wendra::UniqueFd;
namespace fs = std::filesystem;

constexpr std::size_t kPiece = 16000000;

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "bench_blowfish: %s\n", message.c_str());
    std::exit(2);
}

UniqueFd OpenOrDie(const fs::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd.Valid()) Die("cannot open " + path.string() + ": " + std::strerror(errno));
    return fd;
}

std::size_t ReadFull(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Die(std::string("read failed: ") + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A piece goes out in 1 MiB calls: one 16 MB write() costs the kernel markedly more per byte
// (measured here: about a quarter more time for the whole encryption run).
constexpr std::size_t kWriteCall = std::size_t{1} << 20;

void WriteFull(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kWriteCall));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Die(std::string("write failed: ") + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void MakePlainFile(const fs::path& path, std::uint64_t size) {
    UniqueFd out = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::uint64_t> words(kPiece / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < size;) {
        for (auto& w : words) {  // xorshift64*
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            w = state * 0x2545F4914F6CDD1Dull;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - done));
        WriteFull(out.Get(), reinterpret_cast<const std::uint8_t*>(words.data()), n);
        done += n;
    }
}

// Wall-clock time, and the processor time (user + system) that the work itself took: on a shared
// machine the latter shows how much of a difference comes from other processes.
struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
};

double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// Reads `in` piece by piece, runs the cipher over each piece in place, writes `out`.
Timing RunOurs(bool decrypt, const fs::path& in, const fs::path& out, const std::vector<std::uint8_t>& key,
               const CBlowfish::Vector& iv) {
    std::vector<std::uint8_t> buffer(kPiece);
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    UniqueFd src = OpenOrDie(in, O_RDONLY);
    UniqueFd dst = OpenOrDie(out, O_WRONLY | O_CREAT | O_TRUNC);
    ::posix_fadvise(src.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    CBlowfish::Vector chain = iv;
    for (;;) {
        const std::size_t n = ReadFull(src.Get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n % CBlowfish::kBlockSize != 0) Die("input is not a multiple of 8 bytes");
        CBlowfish cipher;
        if (!cipher.SetKey(key)) Die("key refused");
        const bool ok = decrypt ? cipher.DecryptCbc(buffer.data(), buffer.data(), n, chain)
                                : cipher.EncryptCbc(buffer.data(), buffer.data(), n, chain);
        if (!ok) Die("cipher refused the piece");
        WriteFull(dst.Get(), buffer.data(), n);
    }
    if (!dst.Close()) Die("closing the output failed");
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessCpuSeconds() - cpuStart};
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
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "openssl", nullptr, nullptr, argv.data(), environ) != 0)
        Die("cannot run openssl");
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("openssl failed");
    return {seconds, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

bool SameContent(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    UniqueFd fa = OpenOrDie(a, O_RDONLY);
    UniqueFd fb = OpenOrDie(b, O_RDONLY);
    std::vector<std::uint8_t> ba(kPiece);
    std::vector<std::uint8_t> bb(kPiece);
    for (;;) {
        const std::size_t na = ReadFull(fa.Get(), ba.data(), ba.size());
        const std::size_t nb = ReadFull(fb.Get(), bb.data(), bb.size());
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na == 0) return true;
    }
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
    const char* tmp = std::getenv("TMPDIR");
    fs::path workDir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::uint64_t sizeMb = 1024;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work-dir" && i + 1 < argc) {
            workDir = argv[++i];
        } else if (arg == "--size-mb" && i + 1 < argc) {
            sizeMb = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_blowfish [--work-dir DIR] [--size-mb N] [--repeat N]\n");
            return 2;
        }
    }
    if (sizeMb == 0) Die("--size-mb must be at least 1");
    const std::uint64_t size = sizeMb << 20;

    const fs::path dir = workDir / ("bench_blowfish." + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};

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
    std::printf("blowfish: %llu MiB in %s, best of %d\n", static_cast<unsigned long long>(sizeMb),
                dir.c_str(), repeat);
    MakePlainFile(plain, size);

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
                Timing& slot = best[decrypt][oursNow ? 0 : 1];
                slot.wall = std::min(slot.wall, timing.wall);
                slot.cpu = std::min(slot.cpu, timing.cpu);
                if (!SameContent(out, expected)) {
                    Die(std::string(oursNow ? "our" : "openssl's") + (decrypt ? " plain" : " cipher") +
                        " text differs");
                }
                fs::remove(out);
            }
        }
    }
    Report("decrypt", size, best[1][0], best[1][1], 1.5);
    Report("encrypt", size, best[0][0], best[0][1], 1.0);
    return 0;
}
