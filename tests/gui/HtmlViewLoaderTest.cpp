// The HTML dialog without its browser: the window never maps the engine by itself, a missing module
// (or a build without it) opens the page in the desktop's browser and says so, and the engine's
// command line is settled for the user the program runs as.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/NotificationHandler.h"
#include "base/NotificationTarget.h"
#include "gui/GuiTestKit.h"
#include "gui/HtmlViewLoader.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace wendra::gui {
namespace {

namespace fs = std::filesystem;

class NotedLines : public CNotificationTarget {
public:
    NotedLines() {
        SetThreshold(LogLevel::Debug);
        theNotificationHandler.AddTarget(this);
    }
    ~NotedLines() override { theNotificationHandler.RemoveTarget(this); }
    bool Notify(const std::string& text, LogLevel level) override {
        const std::lock_guard lock(mutex_);
        lines.push_back({text, level});
        return true;
    }
    struct Line {
        std::string text;
        LogLevel level;
    };
    std::vector<Line> lines;

private:
    std::mutex mutex_;
};

bool EngineMapped() {
    return test::ReadFileOrEmpty("/proc/self/maps").find("libQt6WebEngine") != std::string::npos;
}

class HtmlViewFallback : public test::WindowFixture {
protected:
    void SetUp() override {
        Wire(R"(<property name="Application.Name" value="ORVA Download"/>)");
        frontEnd_.SetMainWindow(&window_);
        frontEnd_.SetPageFolder(dir_.path());
        frontEnd_.SetHtmlViewModule(dir_ / "no-such-module.so");
        fs::create_directories(dir_ / "bin");
        test::WriteFileBytes(dir_ / "bin" / "xdg-open",
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_.string() + "'\n");
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        path_ = std::make_unique<test::ScopedEnv>(
            "PATH", (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        window_.show();
    }
    static CHtmlDialogRequest Request() {
        CHtmlDialogRequest request;
        request.url = "http://127.0.0.1:9/forgotpassword";
        request.postData = "content=%3C%3Fxml+version%3D%221.0%22";
        request.title = "Password forgotten";
        request.backCaption = "Back";
        return request;
    }

    test::TempDir dir_{"wendra-html-fallback"};
    fs::path opened_ = dir_ / "opened.txt";
    std::unique_ptr<test::ScopedEnv> path_;
    QWidget window_;
};

TEST_F(HtmlViewFallback, AMissingBrowserOpensThePageInTheDesktopsBrowserAndSaysSo) {
    NotedLines noted;
    std::string pageOnScreen;
    test::BoxAnswerer ok(QMessageBox::Ok, [&](QMessageBox&) {
        // While the box is up the page is there for the browser.
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().extension() == ".html") pageOnScreen = test::ReadFileOrEmpty(entry.path());
        }
    });
    EXPECT_TRUE(frontEnd_.ShowHtmlDialog(Request()));

    ASSERT_EQ(ok.seen.size(), 1u);
    const std::string text = ok.seen[0].text.toStdString();
    EXPECT_NE(text.find("desktop's browser"), std::string::npos) << text;
    EXPECT_NE(text.find(CHtmlViewLoader::Built() ? "no-such-module.so is missing"
                                                 : "this build has no embedded browser"),
              std::string::npos)
        << text;
    EXPECT_EQ(ok.seen[0].title.toStdString(), "Password forgotten");
    // The page posts the same form to the same address.
    EXPECT_NE(pageOnScreen.find("action=\"http://127.0.0.1:9/forgotpassword\""), std::string::npos);
    EXPECT_NE(pageOnScreen.find("name=\"content\" value=\"&lt;?xml version=&quot;1.0&quot;\""),
              std::string::npos)
        << pageOnScreen;
    // Handed to the desktop as a local file (when the platform hands anything to it at all).
    const std::string opened = test::ReadFileOrEmpty(opened_);
    if (!opened.empty()) {
        EXPECT_EQ(opened.rfind("file://" + dir_.path().string() + "/wendra-page-", 0), 0u) << opened;
    } else {
        // Nothing took it: the box gives the address instead.
        EXPECT_NE(text.find("file://" + dir_.path().string() + "/wendra-page-"), std::string::npos) << text;
    }
    bool warned = false;
    for (const NotedLines::Line& line : noted.lines)
        warned = warned || (line.level == LogLevel::Warning &&
                            line.text.find("embedded browser not available") != std::string::npos);
    EXPECT_TRUE(warned);
    EXPECT_FALSE(EngineMapped());
}

TEST_F(HtmlViewFallback, AnAddressThatIsNoWebAddressOpensNothing) {
    CHtmlDialogRequest request = Request();
    request.url = "file:///etc/passwd";
    test::BoxAnswerer ok(QMessageBox::Ok);
    EXPECT_FALSE(frontEnd_.ShowHtmlDialog(request));
    ASSERT_EQ(ok.seen.size(), 1u);
    EXPECT_EQ(ok.seen[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(test::ReadFileOrEmpty(opened_).empty());
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().extension(), ".html") << "no page written";
}

// The window (this library, all of its pages) maps none of the engine: it comes with the module,
// which the program looks for where the build put it (the installed layout, relative to bin/).
TEST(HtmlViewLoader, TheWindowDoesNotMapTheEngine) {
    EXPECT_FALSE(EngineMapped());
    const fs::path module = CHtmlViewLoader::DefaultModulePath();
    EXPECT_EQ(module, fs::path(WENDRA_BUILD_MODULEDIR) / "wendra-webview.so");
}

// A file that is no module does not load (and is not tried again); a build without the browser
// says so whatever the file.
TEST(HtmlViewLoader, AModuleThatDoesNotLoadOrABuildWithoutOneShowsNothing) {
    test::TempDir dir("wendra-html-loader");
    test::WriteFileBytes(dir / "wendra-webview.so", "not a shared object");
    const test::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    CHtmlViewLoader loader(dir / "wendra-webview.so");
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string reason;
        EXPECT_EQ(loader.Show(CHtmlDialogRequest{}, nullptr, reason), CHtmlViewLoader::Outcome::Unavailable);
        EXPECT_NE(
            reason.find(CHtmlViewLoader::Built() ? "does not load" : "this build has no embedded browser"),
            std::string::npos)
            << reason;
        EXPECT_FALSE(loader.Loaded());
    }
    EXPECT_FALSE(EngineMapped());
}

TEST(HtmlViewLoader, TheEnginesFlagsKeepTheUsersAndLeaveTheSandboxOnlyForRoot) {
    const test::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=de");
    NotedLines noted;
    CHtmlViewLoader::SettleEngineFlags();
    const std::string set = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(set, std::string(root ? "--no-sandbox " : "") + "--disable-gpu --lang=de");
    ASSERT_EQ(noted.lines.size(), root ? 1u : 0u);
    if (root) {
        EXPECT_EQ(noted.lines[0].level, LogLevel::Warning);
        EXPECT_NE(noted.lines[0].text.find("without its sandbox"), std::string::npos);
    }
}

}  // namespace
}  // namespace wendra::gui
