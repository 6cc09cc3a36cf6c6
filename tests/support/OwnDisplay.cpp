/*
 * Lets a test program that needs an X server restart itself under xvfb-run when no display is set;
 * an environment flag set before the exec makes the restarted copy carry on instead of restarting
 * again.
 */
#include "support/OwnDisplay.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace wendra::test {
namespace {

// Set in the copy that runs under xvfb-run, so that a failed display start cannot loop.
constexpr const char* kUnderXvfb = "WENDRA_TEST_UNDER_XVFB";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool OnlyListsTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) return true;
    }
    return false;
}

std::optional<int> RunOnOwnDisplay(int argc, char** argv) {
    if (OnlyListsTests(argc, argv) || IsSet("DISPLAY") || IsSet(kUnderXvfb)) return std::nullopt;
    // Set before execvp so the restarted copy inherits it and returns nullopt at the check above.
    setenv(kUnderXvfb, "1", 1);
    const std::string name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "test";
    std::error_code error;
    // /proc/self/exe names this binary whatever argv[0] or the working folder is.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << name << ": cannot find itself: " << error.message() << "\n";
        return 1;
    }
    std::vector<std::string> words = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
                                      self.string()};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    // The pointers point into words, which does not change after this, and execvp needs the
    // trailing null.
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    // execvp returns only on failure, with errno telling why.
    std::cerr << name << ": cannot run xvfb-run (" << std::strerror(errno)
              << "); install xvfb (scripts/install-deps)\n";
    return 1;
}

}  // namespace wendra::test
