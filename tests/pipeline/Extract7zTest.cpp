/*
 * Tests Extract7z, which unpacks a 7z archive into a folder through the 7-Zip shared library,
 * reports progress to an I7zSimpleCallback and sums up in an Extract7zReport. Each test builds a
 * source tree, packs it with the 7zz command, extracts with a Recorder, and compares the output
 * entry by entry: type, bytes or link target, mode and time. The cases cover many coders, progress
 * totals, overwriting, umask, a size check and a decoder memory limit applied before writing,
 * cancellation, encryption, paths and links leaving the folder, damage, a missing library and a
 * full disk. SevenZipMemoryNeed and SevenZipItemPath are also tested directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/Extract7z.h"
#include "pipeline/SevenZipArchive.h"
#include "pipeline/SevenZipItemPath.h"
#include "pipeline/SevenZipMemoryNeed.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;
using test::WriteFileBytes;

// ---- Fixtures ------------------------------------------------------------------------------

// Blocks of random bytes and repeated text: compressible, but not trivially.
std::string MixedBytes(std::size_t size, std::uint32_t seed) {
    // Seeded, so the same seed gives the same bytes each time the function is called.
    std::mt19937 engine(seed);
    std::string out;
    out.reserve(size);
    const std::string text = "Wendra unpacks the parts catalogue; seed " + std::to_string(seed) + ".\n";
    while (out.size() < size) {
        // Block lengths run from 256 to 4351 bytes.
        const std::size_t block = 256 + engine() % 4096;
        // A fair coin picks random bytes, which compress poorly, or the repeated text, which
        // compresses well.
        if (engine() % 2 == 0) {
            for (std::size_t i = 0; i < block && out.size() < size; ++i)
                out += static_cast<char>(engine());
        } else {
            for (std::size_t i = 0; i < block && out.size() < size; ++i)
                out += text[i % text.size()];
        }
    }
    return out;
}

void SetTimes(const fs::path& path, time_t seconds, long nanoseconds) {
    // Access and modification times are set alike; AT_SYMLINK_NOFOLLOW sets them on a link itself
    // rather than on its target.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Creates missing parent folders; chmod after writing gives exactly `mode`, whatever the umask.
void WriteFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A small tree with nested and empty folders, an executable, a private file, an empty file and
// a non-ASCII name; every entry has its own modification time.
void MakeSampleTree(const fs::path& root) {
    WriteFile(root / "docs/readme.txt", MixedBytes(20000, 1));
    WriteFile(root / "docs/deep/deeper/data.bin", MixedBytes(70000, 2));
    WriteFile(root / "bin/tool", MixedBytes(30000, 3), 0755);
    WriteFile(root / "private.key", "secret key material\n", 0600);
    WriteFile(root / "empty.txt", "");
    WriteFile(root / "Grüße aus Köln.txt", MixedBytes(3000, 4));
    fs::create_directories(root / "empty/inner");
    // The bin folder gets a mode of its own, so folder modes are compared too.
    ASSERT_EQ(::chmod((root / "bin").c_str(), 0750), 0);
    // Files get whole-hour steps from 1000000000 seconds; 123456700 ns is a multiple of 100, so it
    // survives the 100 ns units unchanged.
    time_t t = 1'000'000'000;
    for (const char* file : {"docs/readme.txt", "docs/deep/deeper/data.bin", "bin/tool", "private.key",
                             "empty.txt", "Grüße aus Köln.txt"}) {
        SetTimes(root / file, t += 3600, 123456700);
    }
    // Folders last, deepest first, so that nothing changes their times afterwards.
    for (const char* dir : {"docs/deep/deeper", "docs/deep", "docs", "bin", "empty/inner", "empty"}) {
        // Folders get day steps and half a second, so no folder time equals a file time.
        SetTimes(root / dir, t += 86400, 500000000);
    }
}

// Runs 7zz in `sourceDir` to add `items` (relative names) to a new archive, or to the existing
// one with `append`.
void Make7z(const fs::path& archive, const fs::path& sourceDir, const std::string& switches,
            const std::string& items = ".", bool append = false) {
    // 7zz a adds to an existing archive, so a new archive needs the old one removed first.
    if (!append) fs::remove(archive);
    // The cd makes stored names relative to sourceDir; `items` is pasted in unquoted, so callers
    // must quote names that need it themselves.
    const std::string command = "cd " + ShellQuote(sourceDir.string()) + " && 7zz a -t7z -bd -bso0 -bsp0 " +
                                switches + " " + ShellQuote(archive.string()) + " " + items + " 2>&1";
    ASSERT_EQ(RunShell(command), 0) << command;
}

std::string ArchiveListing(const fs::path& archive) {
    // The listing goes through a file in its own temporary folder.
    TempDir dir("wendra-7z-list");
    const fs::path out = dir / "listing";
    // The exit status is ignored: callers search the text for what they expect, and a failed
    // listing simply lacks it.
    RunShell("7zz l -slt " + ShellQuote(archive.string()) + " > " + ShellQuote(out.string()) + " 2>&1");
    return ReadFileBytes(out);
}

// What a tree holds, by relative path: type, content or link target, permissions, time.
struct Entry {
    // 'f' file, 'd' folder, 'l' link; '?' is only the default before Snapshot fills it in.
    char type = '?';
    std::string content;
    mode_t mode = 0;
    std::int64_t mtime100ns = 0;  // 7z keeps times in 100 ns units

    // The defaulted comparison compares all four fields.
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> Snapshot(const fs::path& root) {
    std::map<std::string, Entry> out;
    // The iterator does not descend into linked folders and lstat reads each link itself, so a
    // link to the outside is recorded as a link, never by its target's contents.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
        Entry entry;
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
        entry.mode = st.st_mode & 07777;
        entry.mtime100ns =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100;
        if (S_ISLNK(st.st_mode)) {
            entry.type = 'l';
            entry.content = fs::read_symlink(it->path()).string();
            entry.mode = 0;  // link permissions mean nothing on Linux
        } else if (S_ISDIR(st.st_mode)) {
            entry.type = 'd';
        } else {
            entry.type = 'f';
            entry.content = ReadFileBytes(it->path());
        }
        // Keyed by the path relative to root, such as "docs/deep/deeper/data.bin", so two trees in
        // different places compare by name.
        out[fs::relative(it->path(), root).string()] = entry;
    }
    return out;
}

// Checks each expected entry field by field and then reports entries only the actual tree has, so
// a failure names each path and field rather than one unequal map.
void ExpectSameTree(const fs::path& expected, const fs::path& actual) {
    const auto want = Snapshot(expected);
    const auto got = Snapshot(actual);
    for (const auto& [name, entry] : want) {
        const auto it = got.find(name);
        if (it == got.end()) {
            ADD_FAILURE() << "missing: " << name;
            continue;
        }
        EXPECT_EQ(it->second.type, entry.type) << name;
        // EXPECT_TRUE rather than EXPECT_EQ keeps large file contents out of the failure message.
        EXPECT_TRUE(it->second.content == entry.content) << name << ": content differs";
        EXPECT_EQ(it->second.mode, entry.mode)
            << name << std::oct << ": mode " << it->second.mode << " want " << entry.mode;
        EXPECT_EQ(it->second.mtime100ns, entry.mtime100ns) << name << ": time";
    }
    for (const auto& [name, entry] : got) {
        EXPECT_TRUE(want.count(name) != 0) << "unexpected: " << name;
    }
}

// ---- The caller's callback -----------------------------------------------------------------

class Recorder : public I7zSimpleCallback {
public:
    // Answer false once this many bytes are completed, or when this item comes.
    std::optional<std::uint64_t> stopAtBytes;
    // Empty means no stop by item name.
    std::string stopAtItem;

    // Optional, so a test can tell whether SetTotal was called at all; the size and memory tests
    // rely on it staying empty.
    std::optional<std::uint64_t> totalBytes;
    std::optional<std::uint64_t> totalFiles;
    std::uint64_t lastCompleted = 0;
    // Set if any SetCompleted value is smaller than the one before it.
    bool completedWentBack = false;
    std::uint64_t filesCompleted = 0;
    std::vector<std::string> items;
    bool answeredFalse = false;
    // Counts calls that arrive after the first false answer.
    int callsAfterFalse = 0;
    int maxConcurrentCalls = 0;
    std::chrono::steady_clock::time_point falseAt;

    // A null pointer leaves that total unset.
    bool SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) override {
        const Call call(*this);
        if (files != nullptr) totalFiles = *files;
        if (bytes != nullptr) totalBytes = *bytes;
        return Go();
    }
    bool SetCompleted(std::uint64_t bytes) override {
        const Call call(*this);
        if (bytes < lastCompleted) completedWentBack = true;
        lastCompleted = bytes;
        // Stops at the first value at or above the threshold, e.g. 2 << 20 = 2097152 bytes in the
        // cancellation test.
        if (stopAtBytes && bytes >= *stopAtBytes) return Stop();
        return Go();
    }
    bool SetFilesCompleted(std::uint64_t files) override {
        const Call call(*this);
        filesCompleted = files;
        return Go();
    }
    bool SetCurrentItem(const std::string& name) override {
        const Call call(*this);
        items.push_back(name);
        // The name is recorded before the comparison, so the refused item is in `items` too.
        if (!stopAtItem.empty() && name == stopAtItem) return Stop();
        return Go();
    }

private:
    // Counts calls running at the same time.
    struct Call {
        // Each override builds one on entry; the counter stays raised for the call's duration, so
        // maxConcurrentCalls above 1 means two calls overlapped.
        explicit Call(Recorder& r) : recorder(r) {
            const int now = ++recorder.inFlight_;
            if (now > recorder.maxConcurrentCalls) recorder.maxConcurrentCalls = now;
            if (recorder.answeredFalse) ++recorder.callsAfterFalse;
        }
        ~Call() { --recorder.inFlight_; }
        Recorder& recorder;
    };
    // Once any call answered false, every later call answers false too.
    bool Go() const { return !answeredFalse; }
    bool Stop() {
        // falseAt keeps the time of the first false answer only.
        if (!answeredFalse) falseAt = std::chrono::steady_clock::now();
        answeredFalse = true;
        return false;
    }
    // Atomic so that the count stays right if calls arrive on several threads.
    std::atomic<int> inFlight_{0};
};

class Extract7zTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test builds its archive with 7zz; without it the setup fails with a hint.
        ASSERT_EQ(RunShell("command -v 7zz > /dev/null"), 0) << "7zz (package 7zip) missing";
    }

    // One temporary folder per test; source_, archive_ and out_ are only paths until a test
    // creates them.
    TempDir work_{"wendra-7z"};
    fs::path source_ = work_ / "source";
    fs::path archive_ = work_ / "test.7z";
    fs::path out_ = work_ / "out";
};

// ---- Methods and filters -------------------------------------------------------------------

struct MethodCase {
    // The name also names each generated test through the lambda of the instantiation.
    const char* name;
    const char* switches;
    const char* methodShown;  // what 7zz lists as the archive's method
};

class Extract7zMethodTest : public Extract7zTest, public ::testing::WithParamInterface<MethodCase> {};

// The listing check comes first, so a method 7zz did not use cannot pass unnoticed.
TEST_P(Extract7zMethodTest, UnpacksByteIdenticalWithModesAndTimes) {
    MakeSampleTree(source_);
    Make7z(archive_, source_, GetParam().switches);
    ASSERT_NE(ArchiveListing(archive_).find(GetParam().methodShown), std::string::npos)
        << "7zz did not use " << GetParam().methodShown << "\n"
        << ArchiveListing(archive_);

    Recorder recorder;
    Extract7zReport report;
    ASSERT_EQ(Extract7z(archive_, out_, recorder, &report), S_OK) << report.message;
    ExpectSameTree(source_, out_);
    EXPECT_EQ(report.itemErrors, 0u);
    // itemsWritten counts folders as well as files: every entry of the source snapshot.
    EXPECT_EQ(report.itemsWritten, Snapshot(source_).size());
    // Calls never overlap, even for the LZMA2 archive made with two threads.
    EXPECT_EQ(recorder.maxConcurrentCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Extract7zMethodTest,
    ::testing::Values(
        MethodCase{"LZMA", "-m0=LZMA", "LZMA:"}, MethodCase{"LZMA2", "-m0=LZMA2 -mmt=2", "LZMA2:"},
        MethodCase{"PPMd", "-m0=PPMd", "PPMD"}, MethodCase{"BCJ", "-mf=BCJ", "BCJ"},
        MethodCase{"BCJ2", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3", "BCJ2"},
        MethodCase{"ARM", "-mf=ARM", "ARM"}, MethodCase{"ARMT", "-mf=ARMT", "ARMT"},
        MethodCase{"PPC", "-mf=PPC", "PPC"}, MethodCase{"SPARC", "-mf=SPARC", "SPARC"},
        MethodCase{"IA64", "-mf=IA64", "IA64"}, MethodCase{"Delta", "-mf=Delta:4", "Delta"},
        MethodCase{"Swap4", "-m0=Swap4 -m1=LZMA", "Swap4"},
        MethodCase{"Swap2", "-m0=Swap2 -m1=LZMA", "Swap2"}, MethodCase{"Copy", "-m0=Copy", "Copy"},
        MethodCase{"NonSolidLZMA2", "-m0=LZMA2 -ms=off", "LZMA2:"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Progress ------------------------------------------------------------------------------

TEST_F(Extract7zTest, ProgressCountsUpToTheTotals) {
    MakeSampleTree(source_);
    Make7z(archive_, source_, "-m0=LZMA2");
    std::uint64_t unpacked = 0;
    // The bool factor keeps only file sizes: folders add 0.
    for (const auto& [name, entry] : Snapshot(source_))
        unpacked += entry.content.size() * (entry.type == 'f');
    // For the sample tree, 12 entries: six files and six folders.
    const std::size_t entries = Snapshot(source_).size();

    Recorder recorder;
    ASSERT_EQ(Extract7z(archive_, out_, recorder), S_OK);
    ASSERT_TRUE(recorder.totalBytes.has_value());
    EXPECT_EQ(*recorder.totalBytes, unpacked);
    // The file total counts folders too, so it equals the snapshot size.
    EXPECT_EQ(recorder.totalFiles, entries);
    // The last completed value reaches the byte total exactly.
    EXPECT_EQ(recorder.lastCompleted, unpacked);
    EXPECT_FALSE(recorder.completedWentBack);
    EXPECT_EQ(recorder.filesCompleted, entries);
    ASSERT_FALSE(recorder.items.empty());
    EXPECT_EQ(recorder.items.back(), "") << "the end of the extraction is announced with an empty item";
    // Nested files, a non-ASCII name and an empty folder are each announced by their relative
    // path.
    for (const char* name : {"docs/readme.txt", "bin/tool", "Grüße aus Köln.txt", "empty/inner"}) {
        EXPECT_NE(std::find(recorder.items.begin(), recorder.items.end(), name), recorder.items.end())
            << name;
    }
}

TEST_F(Extract7zTest, EmptyArchiveSucceedsWithZeroTotal) {
    // An archive holding only an empty folder.
    fs::create_directories(source_ / "only");
    Make7z(archive_, source_, "-m0=LZMA2");
    Recorder recorder;
    ASSERT_EQ(Extract7z(archive_, out_, recorder), S_OK);
    EXPECT_TRUE(fs::is_directory(out_ / "only"));
    // value_or(0) accepts either no byte total or a total of zero.
    EXPECT_EQ(recorder.totalBytes.value_or(0), 0u);
}

// ---- Overwriting ---------------------------------------------------------------------------

TEST_F(Extract7zTest, OverwritesExistingFilesWithoutFollowingLinksOrHardLinks) {
    MakeSampleTree(source_);
    Make7z(archive_, source_, "-m0=LZMA2");
    // Files outside the folder, which the links in the folder below point at.
    const fs::path outside = work_ / "outside";
    WriteFile(outside / "victim", "must stay");
    WriteFile(outside / "linked", "must stay too");

    WriteFile(out_ / "docs/readme.txt", std::string(100000, 'x'));  // longer than the new content
    WriteFile(out_ / "private.key", "old", 0444);                   // read-only
    fs::create_symlink(outside / "victim", out_ / "empty.txt");     // a link where a file comes
    fs::create_directories(out_ / "bin");
    fs::create_hard_link(outside / "linked", out_ / "bin/tool");  // a hard link to a file outside
    WriteFile(out_ / "extra.txt", "not in the archive");

    Recorder recorder;
    Extract7zReport report;
    ASSERT_EQ(Extract7z(archive_, out_, recorder, &report), S_OK) << report.message;
    // Link and hard-link targets keep their content, so the entries in the folder were replaced,
    // not opened and written through.
    EXPECT_EQ(ReadFileBytes(outside / "victim"), "must stay");
    EXPECT_EQ(ReadFileBytes(outside / "linked"), "must stay too");
    // Extraction leaves files it does not know alone; removing this one lets the whole-tree
    // comparison run.
    fs::remove(out_ / "extra.txt");
    // The comparison also shows the long readme was cut to its new length and the read-only
    // private.key replaced with mode 0600.
    ExpectSameTree(source_, out_);
}

TEST_F(Extract7zTest, ReadOnlyFolderIsFilledAndKeepsItsMode) {
    WriteFile(source_ / "locked/inside.txt", "content");
    // The archive stores the folder as 0555, so the extraction has to write its file before
    // applying that mode.
    ASSERT_EQ(::chmod((source_ / "locked").c_str(), 0555), 0);
    Make7z(archive_, source_, "-m0=LZMA2");
    Recorder recorder;
    ASSERT_EQ(Extract7z(archive_, out_, recorder), S_OK);
    // After the comparison the two chmod calls give both folders write permission back, so their
    // contents can be removed with the temporary folder.
    ExpectSameTree(source_, out_);
    ::chmod((source_ / "locked").c_str(), 0755);
    ::chmod((out_ / "locked").c_str(), 0755);
}

TEST_F(Extract7zTest, StoredModesAreNarrowedByTheUmask) {
    WriteFile(source_ / "open/everyone.sh", "#!/bin/sh\n", 0777);
    WriteFile(source_ / "open/shared.txt", "shared", 0666);
    WriteFile(source_ / "open/private.txt", "private", 0600);
    // The folder is opened to 0777 as well.
    ASSERT_EQ(::chmod((source_ / "open").c_str(), 0777), 0);
    Make7z(archive_, source_, "-m0=LZMA2");
    // Confirms 7zz stored the full 0777 bits; otherwise the umask cases would prove nothing.
    ASSERT_NE(ArchiveListing(archive_).find("-rwxrwxrwx"), std::string::npos) << ArchiveListing(archive_);

    struct Case {
        mode_t umask;
        mode_t folder, everyone, shared, priv;
    };
    // Each expected mode is the stored mode with the umask bits cleared: umask 077 turns 0777 into
    // 0700 and 0666 into 0600; 0600 stays 0600 under every mask.
    for (const Case& c : {Case{022, 0755, 0755, 0644, 0600}, Case{077, 0700, 0700, 0600, 0600},
                          Case{002, 0775, 0775, 0664, 0600}, Case{0, 0777, 0777, 0666, 0600}}) {
        SCOPED_TRACE(c.umask);
        fs::remove_all(out_);
        // The umask is restored before any assertion, so a failure here cannot change it for later
        // tests.
        const mode_t before = ::umask(c.umask);
        Recorder recorder;
        Extract7zReport report;
        const HRESULT result = Extract7z(archive_, out_, recorder, &report);
        ::umask(before);
        ASSERT_EQ(result, S_OK) << report.message;
        const auto got = Snapshot(out_);
        EXPECT_EQ(got.at("open").mode, c.folder) << std::oct << got.at("open").mode;
        EXPECT_EQ(got.at("open/everyone.sh").mode, c.everyone) << std::oct << got.at("open/everyone.sh").mode;
        EXPECT_EQ(got.at("open/shared.txt").mode, c.shared) << std::oct << got.at("open/shared.txt").mode;
        EXPECT_EQ(got.at("open/private.txt").mode, c.priv);
        EXPECT_EQ(got.at("open/shared.txt").content, "shared");
    }
}

// ---- Unpacked size -------------------------------------------------------------------------

TEST_F(Extract7zTest, TheUnpackedSizeIsAskedBeforeAnythingIsWritten) {
    // A tiny archive of a large, highly compressible file.
    WriteFile(source_ / "zeros.bin", std::string(std::size_t{16} << 20, '\0'));
    WriteFile(source_ / "sub/note.txt", "note");
    Make7z(archive_, source_, "-m0=LZMA2");
    // Under 64 KiB for 16 MiB of data: a ratio above 256 to 1.
    ASSERT_LT(fs::file_size(archive_), 64u << 10);
    // The 16 MiB of zeros plus the 4-byte note: 16777220 bytes.
    const std::uint64_t unpacked = (std::uint64_t{16} << 20) + 4;

    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        fs::remove_all(out_);
        std::vector<std::uint64_t> asked;
        Recorder recorder;
        Extract7zReport report;
        Extract7zOptions options;
        // Records each size offered and fails if SetTotal has already run, so the question comes
        // before extraction starts.
        options.acceptUnpackedSize = [&](std::uint64_t bytes) {
            asked.push_back(bytes);
            EXPECT_FALSE(recorder.totalBytes.has_value()) << "asked after the extraction began";
            return accept;
        };
        const HRESULT result = Extract7z(archive_, out_, recorder, &report, options);
        // Asked exactly once, with the sum of the file sizes.
        EXPECT_EQ(asked, std::vector<std::uint64_t>{unpacked});
        if (accept) {
            EXPECT_EQ(result, S_OK) << report.message;
            EXPECT_EQ(fs::file_size(out_ / "zeros.bin"), std::uint64_t{16} << 20);
        } else {
            // A refused size is reported as kHResultDiskFull with the number of bytes in the
            // message, and nothing is written.
            EXPECT_EQ(result, kHResultDiskFull);
            EXPECT_NE(report.message.find(std::to_string(unpacked)), std::string::npos) << report.message;
            EXPECT_TRUE(Snapshot(out_).empty());
        }
    }
}

// ---- Decoder memory -------------------------------------------------------------------------

std::uint32_t Crc32(std::string_view bytes) {
    // The reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the
    // end, which is the checksum the 7z headers carry.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes little-endian, the byte order of the numbers in a 7z start header.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

std::uint64_t GetLe64(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    // Works from the highest byte at `at + 7` down, shifting left each time, so bytes[at] ends up
    // least significant.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Replaces the coder properties that follow `coder` (flag byte, id, properties size) in the plain
// header of an archive made with -mhc=off, and seals both header checksums again: the archive then
// declares a dictionary its data never needed.
void PatchCoderProperties(const fs::path& archive, const std::string& coder, const std::string& properties) {
    std::string bytes = ReadFileBytes(archive);
    ASSERT_GE(bytes.size(), 32u);
    // The next header starts 32 bytes in plus the offset stored at byte 12; its size is stored at
    // byte 20.
    const std::size_t header = 32 + GetLe64(bytes, 12);
    const std::size_t size = GetLe64(bytes, 20);
    ASSERT_LE(header + size, bytes.size());
    // The first match at or after the header's start; -mhc=off leaves the header uncompressed so
    // the coder bytes are there to find.
    const std::size_t at = bytes.find(coder, header);
    ASSERT_NE(at, std::string::npos) << "coder not found in the header";
    // Overwrites exactly properties.size() bytes, so the file length and every offset stay the
    // same.
    bytes.replace(at + coder.size(), properties.size(), properties);
    // The header checksum at byte 28 is written before the checksum over bytes 12 to 31 at byte 8,
    // because that range contains it.
    PutLe32(bytes, 28, Crc32(std::string_view(bytes).substr(header, size)));
    PutLe32(bytes, 8, Crc32(std::string_view(bytes).substr(12, 20)));
    WriteFileBytes(archive, bytes);
}

TEST_F(Extract7zTest, ABlockThatNeedsMoreMemoryThanAllowedIsRefusedUnopened) {
    struct Case {
        const char* name;
        const char* switches;
        std::string coder;       // flag byte, method id, properties size
        std::string properties;  // what the patched header declares
        const char* shown;       // as 7zz lists the method then
        std::uint64_t need;
    };
    // Each coder string is searched for, and the properties after it are overwritten; `need` is
    // the dictionary each patched archive declares.
    const Case cases[] = {
        {"LZMA2 4 GiB", "-m0=LZMA2 -mhc=off", std::string("\x21\x21\x01", 3), std::string("\x28", 1),
         "LZMA2:32", std::uint64_t{1} << 32},
        {"LZMA2 1.5 GiB", "-m0=LZMA2 -mhc=off", std::string("\x21\x21\x01", 3), std::string("\x25", 1),
         "LZMA2:1536m", std::uint64_t{1536} << 20},
        {"LZMA 3 GiB", "-m0=LZMA -mhc=off", std::string("\x23\x03\x01\x01\x05", 5),
         std::string("\x5d\x00\x00\x00\xc0", 5), "LZMA:3072m", std::uint64_t{3072} << 20},
    };
    WriteFile(source_ / "small.txt", MixedBytes(100000, 21));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make7z(archive_, source_, c.switches);
        // The patched archive still holds the same small packed data.
        PatchCoderProperties(archive_, c.coder, c.properties);
        // The listing showing the patched dictionary proves 7zz accepts the resealed checksums.
        ASSERT_NE(ArchiveListing(archive_).find(std::string("Method = ") + c.shown), std::string::npos)
            << ArchiveListing(archive_);
        fs::remove_all(out_);
        Recorder recorder;
        Extract7zReport report;
        Extract7zOptions options;
        // 64 MiB = 67108864 bytes, below each declared need; the message must carry both numbers,
        // e.g. "4294967296 bytes" and "67108864 bytes allowed".
        options.memoryLimit = std::uint64_t{64} << 20;
        EXPECT_EQ(Extract7z(archive_, out_, recorder, &report, options), E_OUTOFMEMORY) << report.message;
        EXPECT_NE(report.message.find(std::to_string(c.need) + " bytes"), std::string::npos)
            << report.message;
        EXPECT_NE(report.message.find(std::to_string(options.memoryLimit) + " bytes allowed"),
                  std::string::npos)
            << report.message;
        // The refusal comes before extraction: nothing is written and SetTotal is never called.
        EXPECT_TRUE(Snapshot(out_).empty());
        EXPECT_FALSE(recorder.totalBytes.has_value()) << "extraction began";
    }
}

TEST_F(Extract7zTest, AnOrdinaryArchiveUnpacksUnderASmallMemoryLimit) {
    MakeSampleTree(source_);
    Make7z(archive_, source_, "-m0=LZMA2 -mx=9");  // 7zz fits the dictionary to the data
    Recorder recorder;
    Extract7zReport report;
    Extract7zOptions options;
    // 16 MiB = 16777216 bytes; the sample tree's data needs much less.
    options.memoryLimit = std::uint64_t{16} << 20;
    ASSERT_EQ(Extract7z(archive_, out_, recorder, &report, options), S_OK) << report.message;
    ExpectSameTree(source_, out_);
}

TEST(SevenZipArchiveTest, TheHandlerTakesAMemoryLimit) {
    std::string error;
    // Loads the library from kSevenZipLibraryPath directly, without Extract7z.
    const SevenZipLibrary* library = SevenZipLibrary::Load(kSevenZipLibraryPath, error);
    ASSERT_NE(library, nullptr) << error;
    SevenZipArchive archive;
    ASSERT_EQ(archive.Create(*library), S_OK);
    // The handler accepts a 64 MiB limit with S_OK.
    EXPECT_EQ(archive.SetMemoryLimit(std::uint64_t{64} << 20), S_OK);
}

TEST(SevenZipMemoryNeedTest, ReadsTheDictionariesOfTheCoders) {
    struct Case {
        const char* method;
        std::uint64_t need;
    };
    // Method text as 7zz lists it: a bare number is a power of two (LZMA2:24 gives 16777216), k, m
    // and b mean KiB, MiB and bytes, and coder needs add up (67108864 + 1048576 + 1048576 =
    // 69206016 for BCJ2). Filters count as 0, an empty or unreadable size gives 0, and LZMA:99,
    // too large for 64 bits, gives UINT64_MAX.
    const Case cases[] = {
        {"LZMA2:24", std::uint64_t{1} << 24},
        {"LZMA2:1536m BCJ", std::uint64_t{1536} << 20},
        {"LZMA2:32", std::uint64_t{1} << 32},
        {"LZMA2:48k", 48 << 10},
        {"LZMA:24:lc4:pb0", std::uint64_t{1} << 24},
        {"LZMA:100000b", 100000},
        {"BCJ2 LZMA:26 LZMA:20 LZMA:20", (std::uint64_t{1} << 26) + (2 << 20)},
        {"PPMD:o6:mem24", std::uint64_t{1} << 24},
        {"PPMD:o32:mem192m", std::uint64_t{192} << 20},
        {"Copy", 0},
        {"Delta:4 LZMA2:20", std::uint64_t{1} << 20},
        {"LZMA2:", 0},
        {"LZMA2:zz", 0},
        {"LZMA:99", UINT64_MAX},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SevenZipMemoryNeed::OfMethod(c.method), c.need) << c.method;
    }
    // The default limit is at least 1 MiB.
    EXPECT_GE(SevenZipMemoryNeed::DefaultLimit(), std::uint64_t{1} << 20);
}

// ---- Cancellation --------------------------------------------------------------------------

struct CancelCase {
    const char* name;
    const char* switches;
};

class Extract7zCancelTest : public Extract7zTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Extract7zCancelTest, FalseFromTheCallbackStopsAndLeavesNoPartialFile) {
    WriteFile(source_ / "a-small.txt", "small file\n");
    // 8 MiB, so a stop at 2 MiB of completed bytes falls inside this file.
    WriteFile(source_ / "big.bin", MixedBytes(8 << 20, 7));
    WriteFile(source_ / "z-after.txt", "after the big one\n");
    Make7z(archive_, source_, GetParam().switches);

    Recorder recorder;
    // 2 << 20 = 2097152 completed bytes.
    recorder.stopAtBytes = 2 << 20;
    Extract7zReport report;
    ASSERT_EQ(Extract7z(archive_, out_, recorder, &report), E_ABORT) << report.message;
    // Measured from the first false answer to the return of Extract7z; it must stay under one
    // second.
    const auto stoppedAfter = std::chrono::steady_clock::now() - recorder.falseAt;
    EXPECT_LT(stoppedAfter, std::chrono::seconds(1));
    EXPECT_EQ(recorder.callsAfterFalse, 0) << "the callback is not asked again after it said stop";
    EXPECT_FALSE(fs::exists(out_ / "big.bin")) << "partial file left behind";
    EXPECT_FALSE(fs::exists(out_ / "z-after.txt"));
    // Whatever was written before is complete.
    for (const auto& [name, entry] : Snapshot(out_)) {
        // Anything left in the folder is complete and equal to its source.
        EXPECT_EQ(entry.content, ReadFileBytes(source_ / name)) << name;
    }
}

// A plain copy and an LZMA2 archive made with two threads and a 256 KiB dictionary.
INSTANTIATE_TEST_SUITE_P(Cancel, Extract7zCancelTest,
                         ::testing::Values(CancelCase{"Copy", "-m0=Copy"},
                                           CancelCase{"LZMA2Threads", "-m0=LZMA2 -mx=1 -mmt=2 -md=256k"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Extract7zTest, FalseForAnItemStopsBeforeItIsWritten) {
    MakeSampleTree(source_);
    // Non-solid, so each file has its own block.
    Make7z(archive_, source_, "-m0=LZMA2 -ms=off");
    Recorder recorder;
    // The stop comes when that item is announced, before any of its bytes.
    recorder.stopAtItem = "docs/deep/deeper/data.bin";
    ASSERT_EQ(Extract7z(archive_, out_, recorder), E_ABORT);
    EXPECT_FALSE(fs::exists(out_ / "docs/deep/deeper/data.bin"));
}

TEST_F(Extract7zTest, FalseAtTheEndStillCancels) {
    WriteFile(source_ / "one.txt", "one");
    Make7z(archive_, source_, "-m0=LZMA2");
    // Stops only when the end of the extraction is announced.
    struct LastWord : Recorder {
        // Answers false only for the empty name announced at the end, after every item is written.
        bool SetCurrentItem(const std::string& name) override { return !name.empty(); }
    } lastWord;
    // Even that last refusal makes the result E_ABORT, not S_OK.
    EXPECT_EQ(Extract7z(archive_, out_, lastWord), E_ABORT);
}

TEST_F(Extract7zTest, ThrowingCallbackFailsWithoutCrashing) {
    WriteFile(source_ / "one.txt", MixedBytes(1 << 20, 9));
    Make7z(archive_, source_, "-m0=LZMA2");
    struct Thrower : Recorder {
        // Throws on the first progress call.
        bool SetCompleted(std::uint64_t) override { throw std::runtime_error("callback failed"); }
    } thrower;
    // The exception becomes E_FAIL instead of leaving Extract7z, and the partly written file is
    // removed.
    EXPECT_EQ(Extract7z(archive_, out_, thrower), E_FAIL);
    EXPECT_FALSE(fs::exists(out_ / "one.txt"));
}

// ---- Encryption ----------------------------------------------------------------------------

TEST_F(Extract7zTest, EncryptedArchiveWritesNoItems) {
    MakeSampleTree(source_);
    // A solid archive, a non-solid one and one whose header is encrypted as well, which hides even
    // the names.
    for (const char* switches :
         {"-m0=LZMA2 -pSECRET", "-m0=LZMA2 -ms=off -pSECRET", "-m0=LZMA2 -pSECRET -mhe=on"}) {
        SCOPED_TRACE(switches);
        Make7z(archive_, source_, switches);
        fs::remove_all(out_);
        Recorder recorder;
        Extract7zReport report;
        EXPECT_EQ(Extract7z(archive_, out_, recorder, &report), E_FAIL);
        // The message names encryption as the cause.
        EXPECT_NE(report.message.find("encrypted"), std::string::npos) << report.message;
        EXPECT_TRUE(Snapshot(out_).empty());
    }
}

// ---- Paths that leave the folder -----------------------------------------------------------

TEST_F(Extract7zTest, ParentAndAbsolutePathsWriteNothingOutside) {
    // Stored as "../escape.txt" and as an absolute path (-spf keeps paths as given).
    const fs::path inner = work_ / "maker/inner";
    // Beside `inner`, so "../escape.txt" seen from inner points at it.
    WriteFile(work_ / "maker/escape.txt", "escaped");
    const fs::path absolute = work_ / "maker/absolute.txt";
    WriteFile(absolute, "absolute");
    WriteFile(inner / "fine.txt", "fine");
    // A file whose name is "..\back.txt": on Linux the backslash is an ordinary character.
    WriteFile(inner / "..\\back.txt", "a backslash is part of the name");
    // The caller quotes the absolute path and the backslash name; -spf keeps "../escape.txt" and
    // the absolute path as stored names.
    Make7z(archive_, inner, "-spf -m0=LZMA2",
           "fine.txt ../escape.txt " + ShellQuote(absolute.string()) + " '..\\back.txt'");
    const std::string listing = ArchiveListing(archive_);
    // Confirms 7zz stored both names unchanged.
    ASSERT_NE(listing.find("Path = ../escape.txt"), std::string::npos) << listing;
    ASSERT_NE(listing.find("Path = " + absolute.string()), std::string::npos) << listing;

    // Extract where "../escape.txt" would land beside the folder, and over the absolute path's file.
    fs::remove(work_ / "maker/escape.txt");
    // New content, so any overwrite of the absolute path would show.
    WriteFile(absolute, "original");
    const fs::path folder = work_ / "maker/out";
    Recorder recorder;
    Extract7zReport report;
    EXPECT_EQ(Extract7z(archive_, folder, recorder, &report), E_FAIL);
    // Two refused items: "../escape.txt" and the absolute path; the rest is still extracted and
    // the overall result is E_FAIL.
    EXPECT_EQ(report.itemErrors, 2u);
    EXPECT_FALSE(report.message.empty());
    EXPECT_FALSE(fs::exists(work_ / "maker/escape.txt"));
    EXPECT_EQ(ReadFileBytes(absolute), "original");
    EXPECT_EQ(ReadFileBytes(folder / "fine.txt"), "fine");
    EXPECT_EQ(ReadFileBytes(folder / "..\\back.txt"), "a backslash is part of the name");
    // Exactly the two allowed files, nothing more.
    EXPECT_EQ(Snapshot(folder).size(), 2u);
}

TEST_F(Extract7zTest, LinksInsideAreCreatedLinksOutsideRefused) {
    WriteFile(source_ / "sub/target.txt", "target");
    fs::create_symlink("sub/target.txt", source_ / "inside");
    fs::create_symlink("../target.txt", source_ / "sub/sibling");  // climbs to the folder itself: fine
    fs::create_symlink("../../etc/passwd", source_ / "up");
    fs::create_symlink("/etc/passwd", source_ / "absolute");
    fs::create_symlink("..", source_ / "sub/parent");          // points at the folder: fine
    fs::create_symlink("sub/parent/..", source_ / "through");  // climbs back through a link
    // -snl stores links as links instead of the files they point to.
    Make7z(archive_, source_, "-snl -m0=LZMA2");
    // Confirms links are in the archive.
    ASSERT_NE(ArchiveListing(archive_).find("lrwxrwxrwx"), std::string::npos);

    Recorder recorder;
    Extract7zReport report;
    EXPECT_EQ(Extract7z(archive_, out_, recorder, &report), E_FAIL);
    // Three refused links: up, absolute and through; the other three are created.
    EXPECT_EQ(report.itemErrors, 3u) << report.message;
    EXPECT_EQ(fs::read_symlink(out_ / "inside"), "sub/target.txt");
    // Reading through the created link reaches the extracted target.
    EXPECT_EQ(ReadFileBytes(out_ / "inside"), "target");
    EXPECT_EQ(fs::read_symlink(out_ / "sub/sibling"), "../target.txt");
    EXPECT_EQ(fs::read_symlink(out_ / "sub/parent"), "..");
    for (const char* refused : {"up", "absolute", "through"}) {
        // symlink_status looks at the entry itself; exists alone would follow a link and miss a
        // dangling one.
        EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / refused))) << refused;
    }
}

TEST_F(Extract7zTest, NeverWritesThroughALink) {
    const fs::path outside = work_ / "outside";
    WriteFile(outside / "x", "secret");
    // The archive holds a link "lnk -> sub" (inside) and then a file "lnk/x".
    fs::create_directories(source_ / "sub");
    fs::create_symlink("sub", source_ / "lnk");
    // The first archive holds the folder sub and the link lnk pointing at it.
    Make7z(archive_, source_, "-snl -m0=LZMA2", "sub lnk");
    const fs::path second = work_ / "second";
    WriteFile(second / "lnk/x", "through the link");
    WriteFile(second / "pre/x", "through a link that was there");
    // Appended with -spf: lnk/x and pre/x, both of which lead through a link in the folder.
    Make7z(archive_, second, "-spf -m0=LZMA2", "lnk/x pre/x", true);
    // The folder already holds a link to the outside where the archive has a folder.
    fs::create_directories(out_);
    // A link to the outside folder already stands where the archive has the folder pre.
    fs::create_symlink(outside, out_ / "pre");

    Recorder recorder;
    Extract7zReport report;
    EXPECT_EQ(Extract7z(archive_, out_, recorder, &report), E_FAIL);
    // Both refused: lnk/x would go through the link just created, pre/x through the one that was
    // already there.
    EXPECT_EQ(report.itemErrors, 2u) << report.message;
    EXPECT_EQ(ReadFileBytes(outside / "x"), "secret");
    EXPECT_EQ(fs::read_symlink(out_ / "lnk"), "sub");
    // sub/x is absent, so not even the link pointing inside was followed.
    EXPECT_FALSE(fs::exists(out_ / "sub/x"));
}

// A link standing where the installation folder belongs is never unpacked into, even when it was
// planted after the worker's own checks.
TEST_F(Extract7zTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    MakeSampleTree(source_);
    Make7z(archive_, source_, "-m0=LZMA2");
    const fs::path elsewhere = work_ / "elsewhere";
    fs::create_directories(elsewhere);
    // The output folder itself is a link to another folder.
    fs::create_symlink(elsewhere, out_);

    Recorder recorder;
    Extract7zReport report;
    // Any failure result passes; what matters is below.
    EXPECT_NE(Extract7z(archive_, out_, recorder, &report), S_OK);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The link is left as it was, neither replaced nor followed.
    EXPECT_TRUE(fs::is_symlink(out_));
}

// ---- Damaged input and missing parts -------------------------------------------------------

TEST_F(Extract7zTest, TruncatedOrForeignArchiveFailsCleanly) {
    MakeSampleTree(source_);
    Make7z(archive_, source_, "-m0=LZMA2");
    const std::string whole = ReadFileBytes(archive_);
    const fs::path damaged = work_ / "damaged.7z";
    for (const std::string& bytes :
         {whole.substr(0, whole.size() / 2), whole.substr(0, 40), std::string(), MixedBytes(5000, 11)}) {
        WriteFileBytes(damaged, bytes);
        fs::remove_all(out_);
        Recorder recorder;
        Extract7zReport report;
        // The byte count tells the cases apart in a failure.
        EXPECT_EQ(Extract7z(damaged, out_, recorder, &report), E_FAIL) << bytes.size();
        EXPECT_FALSE(report.message.empty());
        EXPECT_TRUE(Snapshot(out_).empty());
    }
}

TEST_F(Extract7zTest, DamagedDataRemovesTheDamagedFiles) {
    // One solid block: the damage spoils the file it hits and every file after it.
    WriteFile(source_ / "a.bin", MixedBytes(200000, 12));
    WriteFile(source_ / "b.bin", MixedBytes(50000, 13));
    WriteFile(source_ / "c.bin", MixedBytes(50000, 14));
    // -ms=on packs all three files into one block.
    Make7z(archive_, source_, "-m0=LZMA -ms=on");
    std::string bytes = ReadFileBytes(archive_);
    // Byte 1032 is 1000 bytes past the 32-byte start header; XOR with 0x55 flips four of its bits.
    bytes[32 + 1000] = static_cast<char>(bytes[32 + 1000] ^ 0x55);  // inside the packed data
    WriteFileBytes(archive_, bytes);
    Recorder recorder;
    Extract7zReport report;
    EXPECT_EQ(Extract7z(archive_, out_, recorder, &report), E_FAIL);
    // All three files count as errors, since the damage hits the first and every later one.
    EXPECT_EQ(report.itemErrors, 3u) << report.message;
    // Every damaged file is removed.
    EXPECT_TRUE(Snapshot(out_).empty());
}

TEST_F(Extract7zTest, MissingArchiveGivesTheSystemError) {
    Recorder recorder;
    Extract7zReport report;
    // The errno of the failed open, turned into an HRESULT.
    EXPECT_EQ(Extract7z(work_ / "nowhere.7z", out_, recorder, &report), HResultFromErrno(ENOENT));
    // The message names the archive.
    EXPECT_NE(report.message.find("nowhere.7z"), std::string::npos);
}

TEST_F(Extract7zTest, MissingOrForeignLibraryIsAClearError) {
    WriteFile(source_ / "one.txt", "one");
    Make7z(archive_, source_, "-m0=LZMA2");
    struct Case {
        fs::path library;
        const char* mentions;
    };
    const fs::path foreign = work_ / "foreign.so";
    WriteFileBytes(foreign, "not a shared object");
    // A path that does not exist, and a file that is no shared object.
    for (const Case& c : {Case{work_ / "missing/7z.so", "missing"}, Case{foreign, "cannot load"}}) {
        Recorder recorder;
        Extract7zReport report;
        Extract7zOptions options;
        options.library = c.library;
        // Both are reported as kHResultLibraryUnavailable, with the path and the cause in the
        // message, before anything is extracted.
        EXPECT_EQ(Extract7z(archive_, out_, recorder, &report, options), kHResultLibraryUnavailable);
        EXPECT_NE(report.message.find(c.library.string()), std::string::npos) << report.message;
        EXPECT_NE(report.message.find(c.mentions), std::string::npos) << report.message;
        EXPECT_FALSE(fs::exists(out_ / "one.txt"));
    }
}

TEST_F(Extract7zTest, OtherSharedLibraryIsRefused) {
    // A real shared object that is not 7-Zip's.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"};
    for (const char* path : candidates) {
        if (!fs::exists(path)) continue;
        std::string error;
        EXPECT_EQ(SevenZipLibrary::Load(path, error), nullptr);
        // The load fails with a message saying it is not 7-Zip's library.
        EXPECT_NE(error.find("not 7-Zip"), std::string::npos) << error;
        return;
    }
    GTEST_SKIP() << "no libz.so.1 to try";
}

// ---- A full disk ---------------------------------------------------------------------------

// Runs in a child with its own mount namespace and a 1 MiB tmpfs as the folder; gives the
// result code and whether any file in the folder differs from its source.
TEST_F(Extract7zTest, FullDiskIsPassedBackAndTheFileRemoved) {
    WriteFile(source_ / "a.txt", "small");
    // 4 MiB of mixed bytes will not fit in the 1 MiB folder.
    WriteFile(source_ / "big.bin", MixedBytes(4 << 20, 13));
    Make7z(archive_, source_, "-m0=LZMA2");
    fs::create_directories(out_);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::int32_t answer[2] = {1, 0};  // 1: no tmpfs could be mounted
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Root only needs its own mount namespace; any other user also needs a user namespace,
        // inside which it may mount.
        bool ready = ::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER) == 0;
        if (ready && uid != 0) {
            const auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
            // An unprivileged process must deny setgroups before it may write gid_map; the maps
            // make the caller root inside the new namespace.
            put("/proc/self/setgroups", "deny");
            put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        // Making / recursively private keeps the tmpfs mount from reaching the parent's namespace;
        // the 1 MiB tmpfs then covers out_ only in this child.
        ready = ready && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("tmpfs", out_.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (ready) {
            Recorder recorder;
            answer[0] = 0;
            answer[1] = Extract7z(archive_, out_, recorder);
            for (const auto& [name, entry] : Snapshot(out_)) {
                // A partly written big.bin differs from its source and sets 2.
                if (entry.content != ReadFileBytes(source_ / name)) answer[0] = 2;
            }
        }
        // The result of write is ignored; the parent checks how many bytes arrived.
        [[maybe_unused]] const auto written = ::write(pipeFds[1], answer, sizeof answer);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // -1 marks that no answer came.
    std::int32_t answer[2] = {-1, 0};
    const auto got = ::read(pipeFds[0], answer, sizeof answer);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // All 8 bytes must arrive, so a child that died before writing fails here.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer));
    if (answer[0] == 1) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // The full disk is passed back as kHResultDiskFull.
    EXPECT_EQ(answer[1], kHResultDiskFull);
    EXPECT_EQ(answer[0], 0) << "a partial file stayed in the full folder";
}

// ---- Item paths ----------------------------------------------------------------------------

TEST(SevenZipItemPathTest, ParsesNamesBelowTheFolder) {
    struct Case {
        std::u16string name;
        const char* text;  // nullptr: refused
    };
    // Parsing drops "./" and empty components and a trailing slash; a backslash and "C:" stay as
    // characters. It refuses any "..", a leading slash, empty or "."-only names and a lone UTF-16
    // surrogate.
    const Case cases[] = {
        {u"a/b/c.txt", "a/b/c.txt"},
        {u"./a//b/./c", "a/b/c"},
        {u"dir/", "dir"},
        {u"..\\x", "..\\x"},  // a backslash is an ordinary character here
        {u"C:/x", "C:/x"},
        {u"Gr\u00fc\u00dfe/\U0001F600.txt", "Gr\u00fc\u00dfe/\U0001F600.txt"},
        {u"..", nullptr},
        {u"../x", nullptr},
        {u"a/../../x", nullptr},
        {u"a/..", nullptr},
        {u"/etc/passwd", nullptr},
        {u"//x", nullptr},
        {u"", nullptr},
        {u".", nullptr},
        {u"./", nullptr},
        {std::u16string(u"a\xD800"
                        u"b"),
         nullptr},  // lone surrogate
    };
    for (const Case& c : cases) {
        SevenZipItemPath path;
        std::string reason;
        const bool ok = SevenZipItemPath::Parse(c.name, path, reason);
        if (c.text == nullptr) {
            // Prints what was parsed anyway, so an accepted bad name shows its text.
            EXPECT_FALSE(ok) << path.Text();
            EXPECT_FALSE(reason.empty());
        } else {
            EXPECT_TRUE(ok) << c.text << ": " << reason;
            // Text gives the normalized name as UTF-8.
            EXPECT_EQ(path.Text(), c.text);
        }
    }
}

TEST(SevenZipItemPathTest, LinkTargetsMustStayInside) {
    struct Case {
        std::u16string link;
        const char* target;
        bool inside;
    };
    // A target is read from the link's folder: "a/b/l" may climb two levels but not three. ".." is
    // only allowed at the start; "x/../y" is refused although it stays inside. Empty or absolute
    // targets are refused, and a backslash is part of a name.
    const Case cases[] = {
        {u"l", "file", true},
        {u"l", "sub/dir/file", true},
        {u"l", ".", true},
        {u"l", "./x", true},
        {u"a/l", "../x", true},
        {u"a/b/l", "../../x", true},
        {u"a/b/l", "../../../x", false},
        {u"l", "../x", false},
        {u"l", "..", false},
        {u"l", "/etc/passwd", false},
        {u"l", "", false},
        {u"a/l", "x/../y", false},  // ".." after a name could climb back through a link
        {u"a/l", "x/../../..", false},
        {u"l", "..\\x", true},  // a name, not a climb
    };
    for (const Case& c : cases) {
        SevenZipItemPath link;
        std::string reason;
        ASSERT_TRUE(SevenZipItemPath::Parse(c.link, link, reason));
        EXPECT_EQ(SevenZipItemPath::LinkTargetStaysInside(link, c.target), c.inside) << c.target;
    }
    SevenZipItemPath link;
    std::string reason;
    ASSERT_TRUE(SevenZipItemPath::Parse(u"l", link, reason));
    // A target with an embedded NUL byte is refused.
    EXPECT_FALSE(SevenZipItemPath::LinkTargetStaysInside(link, std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace wendra
