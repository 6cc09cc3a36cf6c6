#pragma once

// What the window's end-to-end tests share: content trees packaged once per process for the demo's
// accounts, and the surroundings of one start of the window against a paced wendra-refserver.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/CliCatalogue.h"
#include "e2e/CliContent.h"
#include "gui/MainFrame.h"
#include "gui_window/WindowDriver.h"
#include "support/RefServerProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace wendra::test::window {

constexpr std::uint64_t kMiB = 1024 * 1024;
// The catalogue's archive is stored uncompressed and served at a pace that leaves a few seconds
// for pressing pause and resume.
constexpr std::size_t kBigFileSize = 6 * kMiB;
constexpr std::uint64_t kPacedBytesPerSecond = 2 * kMiB;

// Texts of the window.
constexpr int kCompanyId = 10104;
constexpr int kUserName = 5220;
constexpr int kPassword = 391;
constexpr int kOk = 565;
constexpr int kQuit = 14535;
constexpr int kDownloadFolder = 13880;
constexpr int kDownload = 12667;
constexpr int kPause = 14544;
constexpr int kResume = 6852;
constexpr int kOpenFolder = 14543;
constexpr int kCheckAccountData = 14531;
constexpr int kAbortQuestion = 14539;

// The built-in deployment's variants: the catalogue is required, north chosen, south not.
constexpr const char* kCatalogueFolder = "ORVA-Catalogue";
constexpr const char* kNorthFolder = "ORVA-Brand-North";
constexpr const char* kSouthFolder = "ORVA-Brand-South";

// The demo's accounts with a content tree for every variant at level 2.
struct PackagedContent {
    PackagedContent();
    TempDir dir{"wendra-window-e2e"};
    std::unique_ptr<cli_e2e::CliCatalogue> catalogue;
    cli_e2e::CliContent::Listing catalogueTree, northTree, southTree;
};
// Made once per process.
PackagedContent& Content();

// The bytes of the files below `folder`.
std::uintmax_t FolderBytes(const std::filesystem::path& folder);
// The names directly in `folder`, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder);

// The surroundings of one start of the window: a paced server, its own home, temporary folder and
// downloads folder, a client configuration for the server, and an `xdg-open` that only notes what
// it was asked to open.
class WindowRunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The client configuration without the variant `variant` (which leaves the catalogue, required,
    // and one more).
    void DropVariant(const std::string& variant);

    // Types the access data into the access page's fields.
    static void TypeAccessData(gui::CMainFrame& frame, const std::string& iso, const QString& password);
    // Waits until the visible page is a `Page`.
    template <class Page>
    static bool WaitForPage(gui::CMainFrame& frame, int timeoutMs = 20000) {
        return WaitFor([&] { return qobject_cast<Page*>(frame.GetActivePage()) != nullptr; }, timeoutMs);
    }
    // Logs in with the demo account by keyboard, takes the contents as offered and starts their
    // download into downloads_; fails the test when a page does not come.
    void StartTheOfferedContents(gui::CMainFrame& frame, const std::string& iso);
    // The visible page's button `caption` once it can be pressed; null when it cannot in time.
    static QAbstractButton* WaitForButton(gui::CMainFrame& frame, const QString& caption,
                                          int timeoutMs = 30000);

    TempDir dir_{"wendra-window-run"};
    std::filesystem::path home_ = dir_ / "home";
    std::filesystem::path tmp_ = dir_ / "tmp";
    std::filesystem::path downloads_ = dir_ / "downloads";
    std::filesystem::path bin_ = dir_ / "bin";
    std::filesystem::path config_ = dir_ / "client-config.bin";
    std::filesystem::path opened_ = dir_ / "opened.txt";
    std::unique_ptr<RefServerProcess> server_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace wendra::test::window
