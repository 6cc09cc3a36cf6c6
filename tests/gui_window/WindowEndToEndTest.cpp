// The real window on a real X server against the real wendra-refserver on a catalogue packaged by
// the real wendra-publish: a person's whole run with the mouse and the keyboard, a wrong password,
// and closing the window in the middle of a download.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/CliContent.h"
#include "gui/FormAccess.h"
#include "gui/FormDownload.h"
#include "gui/FormVariants.h"
#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"
#include "gui/MyProgressCtrl.h"
#include "gui_window/WindowDriver.h"
#include "gui_window/WindowRunFixture.h"

namespace wendra::test::window {
namespace {

namespace fs = std::filesystem;
using cli_e2e::CliContent;
class WindowEndToEnd : public WindowRunFixture {};

TEST_F(WindowEndToEnd, APersonLogsInChoosesTwoContentsPausesResumesAndOpensTheFolder) {
    const std::string en = "EN";
    const int code = RunWindow({"-S", en}, [&](gui::CMainFrame& frame) {
        TypeAccessData(frame, en, QStringLiteral("demo"));
        Click(FindButton(&frame, LanguageText(en, kOk)));

        // The contents: the required catalogue as plain text, north chosen, south not.
        ASSERT_TRUE(WaitForPage<gui::CFormVariants>(frame));
        QAbstractButton* south = nullptr;
        ASSERT_TRUE(
            WaitFor([&] { return (south = FindButtonStartingWith(&frame, "Brand South")) != nullptr; }));
        QAbstractButton* north = FindButtonStartingWith(&frame, "Brand North");
        ASSERT_NE(north, nullptr);
        EXPECT_EQ(FindButtonStartingWith(&frame, "ORVA Catalogue"), nullptr)
            << "a required content is no choice";
        EXPECT_TRUE(north->isChecked());
        EXPECT_FALSE(south->isChecked());
        Click(south);
        Click(north);
        EXPECT_TRUE(south->isChecked());
        EXPECT_FALSE(north->isChecked());
        // Enter on the page presses its OK button, wherever the focus is among the contents.
        ASSERT_EQ(QApplication::focusWidget(), north);
        PressKey(Qt::Key_Return);
        ASSERT_TRUE(WaitForPage<gui::CFormDownload>(frame, 2000)) << "Enter left the window on the contents";

        QAbstractButton* main = WaitForButton(frame, LanguageText(en, kDownload));
        ASSERT_NE(main, nullptr);
        TypeInto(FindField(&frame, LanguageText(en, kDownloadFolder)),
                 QString::fromStdString(downloads_.string()));
        Click(main);

        // Pause once bytes arrive: nothing more arrives until resumed.
        auto* page = qobject_cast<gui::CFormDownload*>(frame.GetActivePage());
        ASSERT_TRUE(WaitFor([&] { return FolderBytes(downloads_) > 0 && page->StepBar()->value() > 0; }));
        EXPECT_TRUE(page->TotalBar()->isVisible()) << "two contents: the second bar shows";
        Click(WaitForButton(frame, LanguageText(en, kPause), 1000));
        QAbstractButton* resume = WaitForButton(frame, LanguageText(en, kResume));
        ASSERT_NE(resume, nullptr);
        const std::uintmax_t paused = FolderBytes(downloads_);
        EXPECT_LT(paused, kBigFileSize) << "paused before the end";
        QTest::qWait(700);
        EXPECT_EQ(FolderBytes(downloads_), paused) << "a paused download takes nothing more";
        Click(resume);

        QAbstractButton* open = WaitForButton(frame, LanguageText(en, kOpenFolder), 60000);
        ASSERT_NE(open, nullptr) << "the run did not finish: " << page->StatusLabel()->text().toStdString();
        Click(open);
        ASSERT_TRUE(WaitFor([&] { return !ReadFileOrEmpty(opened_).empty(); }, 10000));
        EXPECT_EQ(ReadFileOrEmpty(opened_), (downloads_ / kSouthFolder).string() + "/\n");

        // Usable again once the file manager has started.
        Click(WaitForButton(frame, LanguageText(en, kQuit), 10000));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(
        CliContent::Differences(Content().catalogueTree, CliContent::List(downloads_ / kCatalogueFolder)),
        "");
    EXPECT_EQ(CliContent::Differences(Content().southTree, CliContent::List(downloads_ / kSouthFolder)), "");
    EXPECT_FALSE(fs::exists(downloads_ / kNorthFolder));
}

TEST_F(WindowEndToEnd, AWrongPasswordShowsTheTranslatedBoxAndTheAccessPageStays) {
    const std::string de = "DE";
    const int code = RunWindow({"-S", de}, [&](gui::CMainFrame& frame) {
        TypeAccessData(frame, de, QStringLiteral("wrong"));
        BoxAnswerer ok(QMessageBox::Ok);
        Click(FindButton(&frame, LanguageText(de, kOk)));
        ASSERT_TRUE(WaitFor([&] { return !ok.seen.empty(); }));
        EXPECT_TRUE(ok.seen[0].text.startsWith(LanguageText(de, kCheckAccountData)))
            << ok.seen[0].text.toStdString();
        // The failure in words, as the console says it: the service and its reason.
        EXPECT_TRUE(ok.seen[0].text.endsWith(
            QStringLiteral(" refused the login: unknown account or wrong password (its error 12) (3006)")))
            << ok.seen[0].text.toStdString();
        EXPECT_TRUE(ok.seen[0].hadParent) << "the box belongs to the window";
        QTest::qWait(200);
        EXPECT_EQ(ok.seen.size(), 1u);
        EXPECT_NE(qobject_cast<gui::CFormAccess*>(frame.GetActivePage()), nullptr);
        EXPECT_TRUE(FindButton(&frame, LanguageText(de, kOk))->isEnabled());

        // The second try with the right password goes on.
        TypeInto(FindField(&frame, LanguageText(de, kPassword)), QStringLiteral("demo"));
        PressKey(Qt::Key_Return);
        EXPECT_TRUE(WaitForPage<gui::CFormVariants>(frame));
        Click(WaitForButton(frame, LanguageText(de, kQuit)));
    });
    EXPECT_EQ(code, 0);
}

TEST_F(WindowEndToEnd, ClosingTheWindowDuringTheDownloadAsksAndYesRemovesOnlyThisRunsFiles) {
    // What the user keeps in the downloads folder.
    WriteFileBytes(downloads_ / "notes.txt", "mine");
    fs::create_directories(downloads_ / "photos");
    WriteFileBytes(downloads_ / "photos" / "a.jpg", "jpeg");
    const std::string en = "EN";
    std::vector<BoxAnswerer::Seen> asked;
    const int code = RunWindow({"-S", en}, [&](gui::CMainFrame& frame) {
        StartTheOfferedContents(frame, en);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([&] { return FolderBytes(downloads_) > 8; }));

        QPointer<gui::CMainFrame> window(&frame);
        BoxAnswerer yes(QMessageBox::Yes);
        frame.close();
        ASSERT_TRUE(WaitFor([&] { return window == nullptr || !window->isVisible(); }, 10000));
        asked = yes.seen;
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, LanguageText(en, kAbortQuestion));
    EXPECT_EQ(Names(downloads_), (std::vector<std::string>{"notes.txt", "photos"}));
    EXPECT_EQ(ReadFileBytes(downloads_ / "notes.txt"), "mine");
    EXPECT_EQ(Names(downloads_ / "photos"), std::vector<std::string>{"a.jpg"});
}

// The server goes away in the middle of the download and comes back at the same address: the
// window announces its attempts in the status text and finishes without the user's help.
TEST_F(WindowEndToEnd, ADownloadCutByTheServerIsTriedAgainAndFinishes) {
    const std::string en = "EN";
    const std::string address = server_->BaseUrl().substr(server_->BaseUrl().find("://") + 3);
    const std::string listen = address.substr(0, address.find('/'));
    const int code = RunWindow({"-S", en}, [&](gui::CMainFrame& frame) {
        StartTheOfferedContents(frame, en);
        if (HasFatalFailure()) return;
        auto* page = qobject_cast<gui::CFormDownload*>(frame.GetActivePage());
        ASSERT_TRUE(WaitFor([&] { return FolderBytes(downloads_) > kMiB; }));

        ASSERT_TRUE(server_->StopWith(SIGTERM));
        ASSERT_TRUE(
            WaitFor([&] { return page->StatusLabel()->text().contains("retrying in 2 s, 1 of 5"); }, 30000))
            << page->StatusLabel()->text().toStdString();
        // Under the failure's words, which name the address.
        EXPECT_TRUE(page->StatusLabel()->text().contains(QString::fromStdString(listen)))
            << page->StatusLabel()->text().toStdString();
        server_ = std::make_unique<RefServerProcess>(Content().catalogue->Folder(),
                                                     std::vector<std::string>{}, listen);

        QAbstractButton* open = WaitForButton(frame, LanguageText(en, kOpenFolder), 60000);
        ASSERT_NE(open, nullptr) << "the run did not finish: " << page->StatusLabel()->text().toStdString();
        Click(WaitForButton(frame, LanguageText(en, kQuit), 10000));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(
        CliContent::Differences(Content().catalogueTree, CliContent::List(downloads_ / kCatalogueFolder)),
        "");
    EXPECT_EQ(CliContent::Differences(Content().northTree, CliContent::List(downloads_ / kNorthFolder)), "");
}

}  // namespace
}  // namespace wendra::test::window
