// Unpacking a 7z archive in-process against `7zz x`, side by side on the same archive.
//
//   bench_extract [--work-dir DIR] [--size-mb N] [--repeat N]
//
// The archive (LZMA2, -mx1) is made with 7zz from N MiB (default 1024) of files that mix random
// and repeated blocks, so decoding takes real work. Each side runs in a child process so that its
// peak memory (ru_maxrss) is its own; the sides take turns going first, every run starts after a
// sync into an empty folder, and each figure is the best of --repeat (default 3) runs. The first
// outputs of both sides are compared file by file.
#include <spawn.h>

#include "BenchSupport.h"
#include "pipeline/Extract7z.h"
#include "util/UniqueFd.h"

extern char** environ;

namespace {

using namespace wendra::bench;

// xorshift64*: fast enough that making the input costs little next to compressing it.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

private:
    std::uint64_t state_;
};

// Files of 1 to 64 MiB in a few folders: a third random, a third text, a third earlier data
// repeated with changes, in blocks of up to 64 KiB.
void MakeSourceTree(const fs::path& root, std::uint64_t totalBytes) {
    Random random(0x5EED);
    const std::string text =
        "ORVA parts catalogue, part 4711-0815: bolt, hexagon head, M8x40, zinc plated; see figure 12.\n";
    std::vector<char> history(1 << 20);
    for (std::size_t i = 0; i < history.size(); i += 8) {
        const std::uint64_t v = random.Next();
        std::memcpy(history.data() + i, &v, 8);
    }
    std::vector<char> block(1 << 16);
    std::uint64_t written = 0;
    for (int index = 0; written < totalBytes; ++index) {
        const fs::path dir =
            root / ("group" + std::to_string(index % 7)) / ("part" + std::to_string(index % 3));
        fs::create_directories(dir);
        const std::uint64_t fileSize =
            std::min<std::uint64_t>(totalBytes - written, (1 + random.Next() % 64) << 20);
        UniqueFd out(::open((dir / ("file" + std::to_string(index) + ".dat")).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!out.Valid()) Die("cannot create a source file: " + std::string(std::strerror(errno)));
        for (std::uint64_t done = 0; done < fileSize;) {
            const std::size_t size =
                std::min<std::uint64_t>(fileSize - done, 1024 + random.Next() % (block.size() - 1024));
            switch (random.Next() % 3) {
                case 0:
                    for (std::size_t i = 0; i + 8 <= size; i += 8) {
                        const std::uint64_t v = random.Next();
                        std::memcpy(block.data() + i, &v, 8);
                    }
                    break;
                case 1:
                    for (std::size_t i = 0; i < size; ++i)
                        block[i] = text[(i + done) % text.size()];
                    break;
                default: {
                    const std::size_t from = random.Next() % (history.size() - block.size());
                    std::memcpy(block.data(), history.data() + from, size);
                    for (std::size_t i = random.Next() % 64; i < size; i += 64 + random.Next() % 512)
                        block[i] = static_cast<char>(random.Next());
                }
            }
            WriteFull(out.Get(), reinterpret_cast<const std::uint8_t*>(block.data()), size);
            // Later repeats draw on what was written.
            std::memcpy(history.data() + random.Next() % (history.size() - size), block.data(), size);
            done += size;
        }
        written += fileSize;
    }
}

int RunCommand(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) Die(std::string("cannot start ") + argv[0] + ": " + std::strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class QuietCallback : public wendra::I7zSimpleCallback {
public:
    bool SetTotal(const std::uint64_t*, const std::uint64_t*) override { return true; }
    bool SetCompleted(std::uint64_t) override { return true; }
    bool SetFilesCompleted(std::uint64_t) override { return true; }
    bool SetCurrentItem(const std::string&) override { return true; }
};

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

// Forks; the child runs `work` and exits with its status; the parent times it and takes its rusage.
template <class Work>
Run RunInChild(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) ::_exit(work());
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("an extraction failed");
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

Run RunWendra(const fs::path& archive, const fs::path& folder) {
    return RunInChild([&] {
        QuietCallback callback;
        wendra::Extract7zReport report;
        const wendra::HRESULT result = wendra::Extract7z(archive, folder, callback, &report);
        if (result != wendra::S_OK) {
            std::fprintf(stderr, "Extract7z: 0x%08X %s\n", static_cast<unsigned>(result),
                         report.message.c_str());
            return 1;
        }
        return 0;
    });
}

Run Run7zz(const fs::path& archive, const fs::path& folder, const fs::path& log) {
    return RunInChild([&] {
        const std::string out = "-o" + folder.string();
        const char* argv[] = {"7zz", "x", "-y", "-bd", out.c_str(), archive.c_str(), nullptr};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execvp("7zz", const_cast<char* const*>(argv));
        return 127;
    });
}

void Reset(const fs::path& folder) {
    fs::remove_all(folder);
    ::sync();
}

}  // namespace

int main(int argc, char** argv) {
    theProgramName = "bench_extract";
    Options options;
    if (!ParseOptions(argc, argv, options))
        Die("usage: bench_extract [--work-dir DIR] [--size-mb N] [--repeat N]");
    const std::uint64_t sizeMb = options.sizeMb;
    const int repeat = options.repeat;
    const fs::path dir = options.workDir / "bench_extract";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path source = dir / "source";
    const fs::path archive = dir / "data.7z";
    const fs::path ours = dir / "out-wendra";
    const fs::path theirs = dir / "out-7zz";
    const fs::path log = dir / "7zz.log";

    std::printf("extract: making %llu MiB of files and a 7z archive (LZMA2, -mx1)...\n",
                static_cast<unsigned long long>(sizeMb));
    std::fflush(stdout);
    MakeSourceTree(source, sizeMb << 20);
    if (RunCommand(
            {"7zz", "a", "-t7z", "-bd", "-m0=LZMA2", "-mx=1", archive.string(), source.string() + "/."},
            log) != 0) {
        Die("7zz could not make the archive; see " + log.string());
    }
    fs::remove_all(source);
    std::printf("extract: archive %.1f MiB\n", static_cast<double>(fs::file_size(archive)) / (1 << 20));

    // Both read the archive from the page cache.
    if (RunCommand({"cat", archive.string()}, "/dev/null") != 0) Die("cannot read the archive");

    Run best[2] = {{1e30, 0}, {1e30, 0}};
    for (int round = 0; round < repeat; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            const fs::path& folder = side == 0 ? ours : theirs;
            Reset(folder);
            const Run run = side == 0 ? RunWendra(archive, folder) : Run7zz(archive, folder, log);
            best[side].seconds = std::min(best[side].seconds, run.seconds);
            best[side].peakKiB = std::max(best[side].peakKiB, run.peakKiB);
        }
        if (round == 0 &&
            RunCommand({"diff", "-r", "-q", ours.string(), theirs.string()}, dir / "diff.log") != 0) {
            Die("the outputs differ; see " + (dir / "diff.log").string());
        }
    }
    Reset(ours);
    Reset(theirs);
    fs::remove_all(dir);

    std::printf("extract: wendra %.2f s, 7zz %.2f s, ratio %.3f (goal <= 1.05)\n", best[0].seconds,
                best[1].seconds, best[0].seconds / best[1].seconds);
    std::printf("extract: peak memory: wendra %.1f MiB, 7zz %.1f MiB\n", best[0].peakKiB / 1024.0,
                best[1].peakKiB / 1024.0);
    return 0;
}
