/*
 * Gives the worker tests observers and fixtures built with real tools. RecordedErrors takes over
 * the global error handler slot for its lifetime and stores each report as a code and a text
 * detail under a mutex, so reports made on worker threads can be read back in order from the test
 * thread. RecordedEvents counts fired events and can run a test-supplied hook on the firing
 * thread. Publish builds a folder tree, then packs it with 7zz, encrypts it with openssl and
 * hashes it with md5sum, so the results come from outside tools; Snapshot turns a tree into a map
 * that tests compare with an installed result.
 */
#pragma once

// Helpers of the worker tests: recorders for error reports and update events, encrypted
// installation files made with the real tools, and snapshots of folder trees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ErrorHandlerSlot.h"
#include "base/IErrorHandlerInterface.h"
#include "core/IEvent.h"
#include "support/TempDir.h"

namespace wendra::test {

// Installed as theErrorHandler for its lifetime; keeps (code, detail) of every report.
class RecordedErrors : public IErrorHandlerInterface {
public:
    // Registers in the constructor and releases in the destructor, so an instance scoped to a test
    // catches every report made while it lives; Release is passed the same pointer that Set
    // received.
    RecordedErrors() { theErrorHandler.Set(this); }
    ~RecordedErrors() override { theErrorHandler.Release(this); }

    // A null exception is recorded with an empty detail instead of being dereferenced.
    int ErrorException(int code, const std::exception* exception) override {
        return Add(code, exception != nullptr ? exception->what() : "");
    }
    // Formats as eight upper-case hex digits with leading zeros, e.g. 0x1A becomes "0000001A"; the
    // 16-byte buffer holds the 8 digits and the terminator.
    int ErrorHex(int code, std::uint32_t value) override {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", value);
        return Add(code, text);
    }
    int ErrorNumber(int code, std::uint32_t value) override { return Add(code, std::to_string(value)); }
    // An absent detail and an empty one are both recorded as an empty string.
    int ErrorText(int code, std::optional<std::string_view> detail) override {
        return Add(code, detail ? std::string(*detail) : std::string());
    }
    int Error(int code) override { return Add(code, ""); }
    // Gives the code of the latest report, or 0 when nothing was reported; a negative code comes
    // back wrapped, e.g. -1 gives 4294967295.
    std::uint32_t GetLastErrorCode() const override {
        const std::lock_guard lock(mutex_);
        return reports_.empty() ? 0 : static_cast<std::uint32_t>(reports_.back().first);
    }

    // Returns a copy taken under the lock, so callers can iterate over it while workers keep
    // reporting.
    std::vector<std::pair<int, std::string>> Reports() const {
        const std::lock_guard lock(mutex_);
        return reports_;
    }
    // Built from the copy that Reports returns, so the lock is taken once and is not held while
    // this vector is filled.
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const auto& report : Reports())
            codes.push_back(report.first);
        return codes;
    }

private:
    // Every handler method ends here and returns 0; the lock keeps concurrent reports from
    // interleaving in the vector.
    int Add(int code, std::string detail) {
        const std::lock_guard lock(mutex_);
        reports_.emplace_back(code, std::move(detail));
        return 0;
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> reports_;
};

// Counts the update events; an optional hook runs on the firing (worker) thread.
class RecordedEvents : public IEvent {
public:
    // Copies the hook under the lock and calls it after the lock is released, so a hook that calls
    // SetHook, Count or NonZero does not deadlock on the same mutex. Code 0 counts only toward
    // count_, and any other code counts toward both counters.
    bool Fire(int code) override {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mutex_);
            ++count_;
            if (code != 0) ++nonZero_;
            hook = hook_;
        }
        if (hook) hook();
        return true;
    }
    // A hook set while another thread is inside Fire takes effect from the next Fire, because Fire
    // calls its own copy.
    void SetHook(std::function<void()> hook) {
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    int Count() const {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    int NonZero() const {
        const std::lock_guard lock(mutex_);
        return nonZero_;
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> hook_;
    int count_ = 0;
    int nonZero_ = 0;
};

// The same size and seed give the same bytes on every run; each 32-bit draw is cut down to its low
// byte.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(engine());
    return bytes;
}

// Lower case, two digits per byte, high nibble first: the byte 0xA7 becomes "a7". The unsigned
// cast keeps bytes above 0x7F from indexing with a negative value.
inline std::string HexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

// What the maker publishes for one variant, made at test time with 7zz, openssl and md5sum.
struct Publication {
    std::filesystem::path tree;  // the files the installation must reproduce
    std::string archive;         // the 7z archive
    std::string encrypted;       // 8-byte vector + Blowfish-CBC cipher text of the archive
    std::string md5;             // md5sum of the archive
    // Hex of the 16 random key bytes, 32 lower-case digits, passed to openssl as -K.
    std::string keyHex;
};

// A small tree (nested folders, an empty folder, an executable) packed, encrypted and hashed.
inline Publication Publish(const std::filesystem::path& workDir, const std::string& name, std::size_t bigSize,
                           std::uint32_t seed) {
    namespace fs = std::filesystem;
    Publication publication;
    publication.tree = workDir / ("tree-" + name);
    // create_directories also makes "sub"; "empty" gets no files, so the tree includes an empty
    // folder.
    fs::create_directories(publication.tree / "sub" / "deep");
    fs::create_directories(publication.tree / "empty");
    // Each random value gets its own seed (seed for the big file, seed+1 for part.bin, seed+2 for
    // the key, seed+3 for the vector), so they differ within one variant.
    WriteFileBytes(publication.tree / (name + ".dat"), RandomBytes(bigSize, seed));
    WriteFileBytes(publication.tree / "sub" / "deep" / "notes.txt", "variant " + name + "\n");
    WriteFileBytes(publication.tree / "sub" / "part.bin", RandomBytes(bigSize / 3, seed + 1));
    WriteFileBytes(publication.tree / "run.sh", "#!/bin/sh\necho " + name + "\n");
    // 0755 sets owner_exec, which Snapshot records as the "+x" suffix.
    fs::permissions(publication.tree / "run.sh", fs::perms(0755));

    const fs::path archive = workDir / (name + ".7z");
    const fs::path cipher = workDir / (name + ".cipher");
    const fs::path digest = workDir / (name + ".md5");
    const std::string key = RandomBytes(16, seed + 2);
    const std::string iv = RandomBytes(8, seed + 3);
    publication.keyHex = HexOf(key);
    // Archives the tree's contents with the tree as the working directory, so the stored paths are
    // relative. It then encrypts with the legacy Blowfish provider and keeps only the 32 hex
    // digits of md5sum, without the newline. The && chain stops at the first tool that fails, and
    // the failure is reported together with the whole command.
    const std::string commands =
        "cd " + ShellQuote(publication.tree.string()) + " && 7zz a -bd -y " + ShellQuote(archive.string()) +
        " . >/dev/null && openssl enc -bf-cbc -provider legacy -provider default -K " + publication.keyHex +
        " -iv " + HexOf(iv) + " -in " + ShellQuote(archive.string()) + " -out " +
        ShellQuote(cipher.string()) + " && md5sum " + ShellQuote(archive.string()) +
        " | cut -c1-32 | tr -d '\\n' > " + ShellQuote(digest.string());
    EXPECT_EQ(RunShell(commands), 0) << commands;
    publication.archive = ReadFileBytes(archive);
    // openssl enc given explicit -K and -iv writes no header, so the vector is put in front here
    // to form the vector-plus-cipher layout.
    publication.encrypted = iv + ReadFileBytes(cipher);
    publication.md5 = ReadFileBytes(digest);
    return publication;
}

// Relative path -> content ("<dir>" for folders), with "+x" appended for executable files.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // A missing root, or one that is not a folder, gives an empty map instead of an exception.
    if (!fs::is_directory(root, ec)) return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are relative to root, e.g. root/sub/deep/notes.txt becomes "sub/deep/notes.txt";
        // std::map keeps them sorted, so two snapshots compare with one ==.
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            entries[relative] = "<dir>";
        } else {
            std::string content = ReadFileBytes(entry.path());
            // Only the owner execute bit counts; group or others execute bits alone do not add
            // "+x".
            if ((entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) content += "+x";
            entries[relative] = std::move(content);
        }
    }
    return entries;
}

}  // namespace wendra::test
