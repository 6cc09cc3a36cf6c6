/*
 * Implements the scratch folder used by tests and the small file and shell helpers they share.
 * TempDir makes its folder with mkdtemp when constructed and removes the whole tree when
 * destroyed. The readers and the writer work on plain paths. RunWithOutputIn builds one shell line
 * from ShellQuote'd words and hands it to RunShell, so spaces and quotes inside a word reach the
 * program as they are.
 */
#include "support/TempDir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace wendra::test {

TempDir::TempDir(const std::string& prefix) {
    // An empty TMPDIR is treated like an unset one, so the pattern never starts with a bare "/".
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // rather than the string's own buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, including when the folder is
    // already gone.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileOrEmpty(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // If the file did not open, nothing is inserted and the result is just an empty string.
    text << in.rdbuf();
    return text.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    // Mirrors the shell's convention: a normal exit gives its code, and a death by signal gives
    // 128 plus the signal, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunWithOutputIn(const std::filesystem::path& folder, const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words)
        command.append(ShellQuote(word)).append(" ");
    command.append(">").append(ShellQuote((folder / "out.txt").string()));
    command.append(" 2>").append(ShellQuote((folder / "err.txt").string())).append(" </dev/null");
    return RunShell(command);
}

// Each single quote becomes '\'' (close the quote, add an escaped quote, reopen it), so it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace wendra::test
