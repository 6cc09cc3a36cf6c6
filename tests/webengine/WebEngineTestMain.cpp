#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Set in the copy that runs under xvfb-run, so that a failed display start cannot loop.
constexpr const char* kUnderXvfb = "WENDRA_WEBENGINE_TEST_UNDER_XVFB";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool OnlyLists(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) return true;
    }
    return false;
}

// Runs this very program again under a private X server of its own; returns only on failure.
int ReexecuteUnderXvfb(int argc, char** argv) {
    setenv(kUnderXvfb, "1", 1);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "test_webengine: cannot find itself: " << error.message() << "\n";
        return 1;
    }
    std::vector<std::string> words = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
                                      self.string()};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    std::cerr << "test_webengine: cannot run xvfb-run (" << std::strerror(errno)
              << "); install xvfb (scripts/install-deps)\n";
    return 1;
}

}  // namespace

// The window's embedded browser on a real X server: its own Xvfb unless a display is given.
int main(int argc, char** argv) {
    const bool listing = OnlyLists(argc, argv);
    if (!listing && !IsSet("DISPLAY") && !IsSet(kUnderXvfb)) return ReexecuteUnderXvfb(argc, argv);
    setenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb", 1);
    // The engine's own informational lines would bury the test's output.
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
