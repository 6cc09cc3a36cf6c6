/*
 * Packages the content trees once per process and sets up the surroundings of each window start.
 * Content() builds three seeded trees, archives them and has the catalogue package each one at
 * level 2, keeping their listings as the expected results. SetUp starts a paced wendra-refserver
 * on that catalogue, writes a client configuration pointing at it and points the environment at
 * per-test folders. The helpers below drive the access and contents pages through WindowDriver and
 * poll until the window catches up.
 */
#include "gui_window/WindowRunFixture.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>

#include "gui/FormDownload.h"
#include "gui/FormPage.h"
#include "gui/FormVariants.h"
#include "support/ChildProcess.h"

namespace wendra::test::window {

namespace fs = std::filesystem;
using cli_e2e::CliCatalogue;
using cli_e2e::CliContent;

namespace {

// Only the catalogue gets the big random file. The same flag goes to MakeArchive, so only the
// catalogue's archive is built the way the header describes, large enough to pause in
// mid-download.
fs::path PackTree(const fs::path& dir, const std::string& name, std::uint32_t seed, std::size_t bigFile = 0) {
    CliContent::WriteSmallTree(dir / name, name, seed);
    if (bigFile != 0) CliContent::WriteRandomFile(dir / name / "data" / "tables.bin", bigFile, seed);
    const fs::path archive = dir / (name + ".7z");
    CliContent::MakeArchive(dir / name, archive, bigFile != 0);
    return archive;
}

// A failed run records a test failure together with the tool's log, but it only returns from this
// function.
void Publish(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> argv = {kPublishBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(RunProgram(argv, log), 0) << ReadFileOrEmpty(log);
}

}  // namespace

// The distinct seeds (41, 42, 43) make the three trees differ, so a folder filled from the wrong
// variant does not match. The listings are taken from the source folders and serve as the trees a
// run must reproduce.
PackagedContent::PackagedContent() {
    const fs::path demo = CliCatalogue::MakeDemo(dir.path());
    catalogue = std::make_unique<CliCatalogue>(dir / "catalogue", demo);
    catalogue->Package("catalogue", 2, PackTree(dir.path(), "catalogue-2", 41, kBigFileSize));
    catalogue->Package("brand-north", 2, PackTree(dir.path(), "north-2", 42));
    catalogue->Package("brand-south", 2, PackTree(dir.path(), "south-2", 43));
    catalogueTree = CliContent::List(dir / "catalogue-2");
    northTree = CliContent::List(dir / "north-2");
    southTree = CliContent::List(dir / "south-2");
}

// As a function-local static, it is built on the first call and shared by every test after that.
PackagedContent& Content() {
    static PackagedContent packaged;
    return packaged;
}

// It returns 0 for a folder that does not exist yet and stops quietly on an error, so WaitFor
// loops can poll it before the download has created anything.
std::uintmax_t FolderBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    }
    return bytes;
}

// Sorting makes comparisons with a fixed list independent of directory order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WindowRunFixture::SetUp() {
    // Pacing matters here: 6 MiB at 2 MiB per second leaves about three seconds for pausing,
    // resuming or closing the window.
    server_ = std::make_unique<RefServerProcess>(
        Content().catalogue->Folder(),
        std::vector<std::string>{"--rate", std::to_string(kPacedBytesPerSecond)});
    for (const fs::path& folder : {home_, tmp_, downloads_, bin_})
        fs::create_directories(folder);
    Content().catalogue->ClientConfig(server_->BaseUrl(), {}, config_);
    // The fake xdg-open appends each argument on its own line. That is why a test expects the
    // folder followed by "/\n" in opened_.
    WriteFileBytes(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_.string() + "'\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Putting bin_ first makes the fake xdg-open be found before any real one.
    env_.push_back(std::make_unique<ScopedEnv>(
        "PATH", bin_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")));
    env_.push_back(std::make_unique<ScopedEnv>("WENDRA_CONFIG", config_.string()));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home_.string()));
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", tmp_.string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DOWNLOAD_DIR", home_.string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (home_ / ".config").string()));
    // libcurl would follow a proxy of the surroundings.
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env_.push_back(std::make_unique<ScopedEnv>(proxy, std::nullopt));
}

void WindowRunFixture::TearDown() {
    // A Persian run mirrors the whole application.
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// Round-trips the binary configuration through XML and removes the first exact `<item value="…"/>`
// text. The assertion fails when the variant is not listed and shows the XML.
void WindowRunFixture::DropVariant(const std::string& variant) {
    const fs::path xml = dir_ / "client-config.xml";
    Publish({"unpack-config", config_.string(), xml.string()}, dir_ / "unpack.log");
    std::string text = ReadFileBytes(xml);
    const std::string item = "<item value=\"" + variant + "\"/>";
    const std::size_t at = text.find(item);
    ASSERT_NE(at, std::string::npos) << text;
    text.erase(at, item.size());
    WriteFileBytes(xml, text);
    Publish({"pack-config", xml.string(), config_.string()}, dir_ / "pack.log");
}

void WindowRunFixture::TypeAccessData(gui::CMainFrame& frame, const std::string& iso,
                                      const QString& password) {
    TypeInto(FindField(&frame, LanguageText(iso, kCompanyId)), QStringLiteral("DEMO"));
    TypeInto(FindField(&frame, LanguageText(iso, kUserName)), QStringLiteral("demo"));
    TypeInto(FindField(&frame, LanguageText(iso, kPassword)), password);
}

void WindowRunFixture::StartTheOfferedContents(gui::CMainFrame& frame, const std::string& iso) {
    TypeAccessData(frame, iso, QStringLiteral("demo"));
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForPage<gui::CFormVariants>(frame));
    // The variant rows can appear after the page itself does, so it waits for one of them before
    // Enter accepts the offered choice.
    ASSERT_TRUE(WaitFor([&] { return FindButtonStartingWith(&frame, "Brand North") != nullptr; }));
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForPage<gui::CFormDownload>(frame, 2000));
    QAbstractButton* main = WaitForButton(frame, LanguageText(iso, kDownload));
    ASSERT_NE(main, nullptr);
    TypeInto(FindField(&frame, LanguageText(iso, kDownloadFolder)),
             QString::fromStdString(downloads_.string()));
    Click(main);
}

// The button is looked up again on every poll because the active page can be replaced. A visible
// button that is still disabled does not count.
QAbstractButton* WindowRunFixture::WaitForButton(gui::CMainFrame& frame, const QString& caption,
                                                 int timeoutMs) {
    QAbstractButton* button = nullptr;
    const auto ready = [&] {
        button = frame.GetActivePage() != nullptr ? FindButton(frame.GetActivePage(), caption) : nullptr;
        return button != nullptr && button->isEnabled();
    };
    return WaitFor(ready, timeoutMs) ? button : nullptr;
}

}  // namespace wendra::test::window
