/*
 * Tests static helpers of the application: reading major and minor numbers from a kernel release
 * string, checking them against a configured minimum, and choosing a downloads folder from the
 * environment, the xdg-user-dir tool and ~/Downloads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/ScopedEnvironment.h"
#include "app/WendraApp.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;

// Digits before the first dot give the major and those after it the minor, a missing or non-digit
// minor reads 0, and a major too large for 32 bits is clamped to 0xFFFFFFFF; "" and "v6.1", which
// do not start with a digit, are refused.
TEST(WendraAppHelpers, KernelRelease) {
    const struct {
        const char* release;
        bool ok;
        std::uint32_t major;
        std::uint32_t minor;
    } cases[] = {
        {"6.1.0-18-amd64", true, 6, 1},
        {"6.18.44-fc-v1607", true, 6, 18},
        {"5.15", true, 5, 15},
        {"10", true, 10, 0},
        {"4.", true, 4, 0},
        {"4.x", true, 4, 0},
        {"99999999999.2", true, 0xFFFFFFFFu, 2},
        {"", false, 0, 0},
        {"v6.1", false, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t major = 77;
        std::uint32_t minor = 77;
        EXPECT_EQ(CWendraApp::ParseKernelRelease(c.release, major, minor), c.ok) << c.release;
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.release;
            EXPECT_EQ(minor, c.minor) << c.release;
        } else {
            // A refused release leaves the outputs as they were, so 77 survives.
            EXPECT_EQ(major, 77u);
        }
    }
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    // Reads the running system, so only a nonzero major is required.
    EXPECT_TRUE(CWendraApp::GetSystemVersion(major, minor));
    EXPECT_GT(major, 0u);
}

// Only major and minor of the minimum count, with ',' or '/' accepted in place of the dot; a
// minimum that does not parse passes, and a failure writes "actual < minimum" as the detail, e.g.
// 9.99 against "10" gives "9.99 < 10.0".
TEST(WendraAppHelpers, MinimumVersion) {
    const struct {
        const char* minimum;
        std::uint32_t major;
        std::uint32_t minor;
        const char* failure;  // the detail; nullptr: passes
    } cases[] = {
        {"10", 10, 0, nullptr},
        {"10", 9, 99, "9.99 < 10.0"},
        {"6.1", 6, 1, nullptr},
        {"6.1", 10, 0, nullptr},
        {"6.1", 6, 0, "6.0 < 6.1"},
        {"6,1", 6, 0, "6.0 < 6.1"},
        {"6/1", 6, 2, nullptr},
        {"4.19", 6, 18, nullptr},
        {"6.20", 6, 18, "6.18 < 6.20"},
        {"6.20.5", 6, 20, nullptr},  // only major and minor count
        {"7", 6, 4294967295u, "6.4294967295 < 7.0"},
        {"", 0, 0, nullptr},
        {"x", 0, 0, nullptr},
        {"4294967296.0", 4294967295u, 0, nullptr},  // clamped, not wrapped
    };
    for (const auto& c : cases) {
        // Stays "unchanged" when the check passes, showing the detail is written only on failure.
        std::string detail = "unchanged";
        EXPECT_EQ(CWendraApp::CheckMinimumVersion(c.minimum, c.major, c.minor, detail), c.failure == nullptr)
            << c.minimum << " on " << c.major << "." << c.minor;
        EXPECT_EQ(detail, c.failure != nullptr ? c.failure : "unchanged") << c.minimum;
    }
}

bool HaveXdgUserDir() {
    return std::system("command -v xdg-user-dir >/dev/null 2>&1") == 0;
}

TEST(WendraAppHelpers, DownloadsFolder) {
    test::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home / ".config");
    ScopedEnvironment environment;
    // HOME points into the temporary folder, and both variables that could name a folder are
    // removed.
    environment.Set("HOME", home.c_str()).Set("XDG_DOWNLOAD_DIR", nullptr).Set("XDG_CONFIG_HOME", nullptr);

    // Nothing configured and no ~/Downloads: no folder (the tool's answer, $HOME, does not count).
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), std::nullopt);

    fs::create_directory(home / "Downloads");
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), home / "Downloads");

    // A configured folder that does not exist is passed over.
    environment.Set("XDG_DOWNLOAD_DIR", (dir / "missing").c_str());
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), home / "Downloads");
    environment.Set("XDG_DOWNLOAD_DIR", "relative/path");
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), home / "Downloads");

    fs::create_directory(dir / "direct");
    environment.Set("XDG_DOWNLOAD_DIR", (dir / "direct").c_str());
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), dir / "direct");
    environment.Set("XDG_DOWNLOAD_DIR", "");

    if (!HaveXdgUserDir()) GTEST_SKIP() << "xdg-user-dir is not installed";
    // The user's own directory list, as xdg-user-dirs keeps it.
    fs::create_directory(home / "Fetched");
    test::WriteFileBytes(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    // The tool's answer from user-dirs.dirs wins over ~/Downloads, which exists by now; a setting
    // that resolves to $HOME alone is passed over, leaving ~/Downloads.
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), home / "Fetched");
    test::WriteFileBytes(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    EXPECT_EQ(CWendraApp::FindDownloadsFolder(), home / "Downloads");
}

}  // namespace
}  // namespace wendra
