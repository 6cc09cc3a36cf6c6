// Pieces the benchmarks share: command line, work folder, files, timed child processes.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra::bench {

namespace fs = std::filesystem;
using wendra::UniqueFd;

// Set by each benchmark's main; prefixes its error messages.
inline const char* theProgramName = "bench";

[[noreturn]] inline void Die(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", theProgramName, message.c_str());
    std::exit(2);
}

struct Options {
    fs::path workDir;
    std::uint64_t sizeMb = 1024;
    int repeat = 3;
};

// --work-dir DIR, --size-mb N, --repeat N and the flags `extraFlag` takes (it answers whether it
// took one); false for anything else.
inline bool ParseOptions(int argc, char** argv, Options& options,
                         const std::function<bool(const std::string&)>& extraFlag = nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    options.workDir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work-dir" && i + 1 < argc) {
            options.workDir = argv[++i];
        } else if (arg == "--size-mb" && i + 1 < argc) {
            options.sizeMb = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--repeat" && i + 1 < argc) {
            options.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!extraFlag || !extraFlag(arg)) {
            return false;
        }
    }
    if (options.sizeMb == 0) Die("--size-mb must be at least 1");
    return true;
}

// A folder of its own below the work folder, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir(const fs::path& workDir, const std::string& name)
        : path_(workDir / (name + "." + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline UniqueFd OpenOrDie(const fs::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd.Valid()) Die("cannot open " + path.string() + ": " + std::strerror(errno));
    return fd;
}

inline std::size_t ReadFull(int fd, std::uint8_t* data, std::size_t size) {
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

// Writes go out in 1 MiB calls: one 16 MB write() costs the kernel markedly more per byte.
constexpr std::size_t kWriteCall = std::size_t{1} << 20;

inline void WriteFull(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kWriteCall));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Die(std::string("write failed: ") + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// `size` bytes of xorshift64* output.
inline void MakeRandomFile(const fs::path& path, std::uint64_t size) {
    constexpr std::size_t kPiece = 16000000;
    UniqueFd out = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::uint64_t> words(kPiece / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < size;) {
        for (auto& w : words) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            w = state * 0x2545F4914F6CDD1Dull;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - done));
        WriteFull(out.Get(), reinterpret_cast<const std::uint8_t*>(words.data()), n);
        done += n;
    }
}

// Whether the first `length` bytes of `a` and `b` agree and `b` has exactly `length` bytes
// (`a` may be longer: a reference with padding).
inline bool SamePrefix(const fs::path& a, const fs::path& b, std::uint64_t length) {
    if (fs::file_size(b) != length || fs::file_size(a) < length) return false;
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    UniqueFd fa = OpenOrDie(a, O_RDONLY);
    UniqueFd fb = OpenOrDie(b, O_RDONLY);
    std::vector<std::uint8_t> ba(kPiece);
    std::vector<std::uint8_t> bb(kPiece);
    for (std::uint64_t done = 0; done < length;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - done));
        if (ReadFull(fa.Get(), ba.data(), want) != want || ReadFull(fb.Get(), bb.data(), want) != want)
            return false;
        if (std::memcmp(ba.data(), bb.data(), want) != 0) return false;
        done += want;
    }
    return true;
}

inline bool SameContent(const fs::path& a, const fs::path& b) {
    return fs::file_size(a) == fs::file_size(b) && SamePrefix(a, b, fs::file_size(a));
}

inline double Seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

inline double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall-clock time, the processor time (user + system) the work took, and the peak resident memory.
// On a shared machine the processor time shows how much of a difference comes from other processes.
struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
    long peakKiB = 0;

    void KeepBest(const Timing& run) {
        wall = std::min(wall, run.wall);
        cpu = std::min(cpu, run.cpu);
        peakKiB = std::max(peakKiB, run.peakKiB);
    }
};

// Runs a program (looked up in PATH) to its end; its standard output goes to `output` when given.
// Dies when it cannot be started or does not succeed. A real fork, not posix_spawn: a child that
// shares the parent's memory until exec inherits the parent's peak as its own, so the parent also
// hands its free heap back first and the child's peak is its own plus a few pages.
inline Timing RunChild(std::vector<std::string> args, const fs::path& output = {}) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::malloc_trim(0);
    std::fflush(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) Die("cannot fork");
    if (pid == 0) {
        if (!output.empty()) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Timing timing;
    timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    timing.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(args[0] + " failed");
    return timing;
}

// This benchmark's own executable, for running a measured part in a child of its own.
inline std::string SelfPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) Die("cannot find my own executable");
    return self.string();
}

inline double MiB(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace wendra::bench
