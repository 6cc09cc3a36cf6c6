#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wendra::test {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "wendra-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes in a string; throws when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// The whole file as bytes, or an empty string when it does not exist or cannot be read (a log
// the program has not written yet).
std::string ReadFileOrEmpty(const std::filesystem::path& path);
// Writes bytes to a file (created or emptied); throws on failure.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Runs a shell command and returns its exit status (as from the shell, 0 = success).
int RunShell(const std::string& command);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);
// Runs a command given word by word (each quoted) with standard input from /dev/null and standard
// output and error into `folder`/out.txt and err.txt; returns its exit status as RunShell does.
int RunWithOutputIn(const std::filesystem::path& folder, const std::vector<std::string>& words);

}  // namespace wendra::test
