/*
 * Tests the main frame's page walk, its title, page signals, the close question, worker updates
 * and the about box. CProbePage counts the frame's calls and answers OnShow, OnFirstShow and
 * GetTitle with whatever a test sets. AddPages hands three probes to the frame in the order
 * access, variants, download. The frame-only tests build a frame without data. MainFrameWindow
 * wires data, controller, view and front end as start-up does, routes the front end's update
 * requests to the active page and starts on the first page. A timer-driven answerer closes the
 * modal boxes these tests open.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <string>

#include "core/IApplicationDataForControl.h"
#include "core/WorkflowStates.h"
#include "gui/AboutDlg.h"
#include "gui/FormPage.h"
#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"

namespace wendra::gui {
namespace {

// A page that notes the frame's calls and answers OnShow and GetTitle as told.
class CProbePage : public CFormPage {
public:
    CProbePage(CWendraView* view, std::string name) : CFormPage(view), name_(std::move(name)) {}

    // Counts each call; a false answer makes the frame pass over this page, as the declining-page
    // test shows.
    bool OnShow() override {
        ++shows;
        return showAnswer;
    }
    // A false answer leaves the page unprepared, so the frame asks again the next time the page is
    // shown.
    bool OnFirstShow() override {
        ++firstShows;
        return firstShowAnswer;
    }
    // An empty title answers false, so the frame falls back to its default title.
    bool GetTitle(std::string& text) override {
        if (title.empty()) return false;
        text = title;
        return true;
    }
    // Counts, then keeps the base refresh, which is what the title test relies on to update the
    // window title.
    void Refresh() override {
        ++refreshes;
        CFormPage::Refresh();
    }

    std::string name_;
    bool showAnswer = true;
    bool firstShowAnswer = true;
    std::string title;
    int shows = 0;
    int firstShows = 0;
    int refreshes = 0;
};

struct Pages {
    CProbePage* access;
    CProbePage* variants;
    CProbePage* download;
};

// A view of nullptr is enough for the frame-only tests, which never touch data.
Pages AddPages(CMainFrame& frame, CWendraView* view) {
    Pages pages{new CProbePage(view, "access"), new CProbePage(view, "variants"),
                new CProbePage(view, "download")};
    frame.SetPages(pages.access, pages.variants, pages.download);
    return pages;
}

// Exactly the active page is shown.
void ExpectOnlyVisible(const CMainFrame& frame, const Pages& pages, const CFormPage* visible) {
    // isVisibleTo(&frame) judges each page relative to the frame, so the check holds even though
    // most tests never show the frame.
    for (const CFormPage* page : {pages.access, pages.variants, pages.download})
        EXPECT_EQ(page->isVisibleTo(&frame), page == visible);
    EXPECT_EQ(frame.GetActivePage(), visible);
}

TEST(MainFrameTest, TheClientAreaIsFixedAt580By395) {
    CMainFrame frame(nullptr);
    EXPECT_EQ(frame.size(), QSize(580, 395));
    EXPECT_EQ(frame.minimumSize(), frame.maximumSize());
}

TEST(MainFrameTest, SwitchingWalksThePagesAndStopsAtBothEnds) {
    CMainFrame frame(nullptr);
    const Pages pages = AddPages(frame, nullptr);
    frame.show();
    const struct {
        bool back;
        CProbePage* expected;
    } steps[] = {
        {true, pages.access},     // the first switch shows the access page, whichever way
        {true, pages.access},     // nothing before it
        {false, pages.variants},  //
        {false, pages.download},  //
        {false, pages.download},  // nothing after it
        {true, pages.variants},   //
        {true, pages.access},     //
    };
    for (const auto& step : steps) {
        frame.SwitchPage(step.back);
        ExpectOnlyVisible(frame, pages, step.expected);
    }
    // Three steps end on the access page (the first, the second and the last), so a switch that
    // stays put at an end still refreshes the page.
    EXPECT_EQ(pages.access->refreshes, 3);
}

TEST(MainFrameTest, APageThatDeclinesToShowIsPassedOverForwardInBothDirections) {
    CMainFrame frame(nullptr);
    const Pages pages = AddPages(frame, nullptr);
    pages.variants->showAnswer = false;  // a single variant: nothing to choose
    frame.SwitchPage(false);
    ExpectOnlyVisible(frame, pages, pages.access);

    // Forward from access, the frame asks the variants page, which declines, so the frame moves on
    // to download; variants is asked but never refreshed.
    frame.SwitchPage(false);
    ExpectOnlyVisible(frame, pages, pages.download);
    EXPECT_EQ(pages.variants->shows, 1);
    EXPECT_EQ(pages.variants->refreshes, 0);

    frame.SwitchPage(true);  // back lands on the variants page, which moves on again
    ExpectOnlyVisible(frame, pages, pages.download);
    EXPECT_EQ(pages.variants->shows, 2);
    // Download was refreshed once on arrival and once more when the back step bounced through
    // variants.
    EXPECT_EQ(pages.download->refreshes, 2);
}

TEST(MainFrameTest, FirstShowIsAskedUntilThePageIsPrepared) {
    CMainFrame frame(nullptr);
    const Pages pages = AddPages(frame, nullptr);
    pages.access->firstShowAnswer = false;
    frame.SwitchPage(false);
    frame.SwitchPage(true);
    EXPECT_EQ(pages.access->firstShows, 2);
    EXPECT_FALSE(pages.access->IsPrepared());
    pages.access->firstShowAnswer = true;
    // After the forward and back switches above, access has been asked twice. This first back
    // switch asks a third time and prepares the page. The next back switch finds it prepared and
    // does not ask again, so the count stays at 3.
    frame.SwitchPage(true);
    frame.SwitchPage(true);
    EXPECT_EQ(pages.access->firstShows, 3);
    EXPECT_TRUE(pages.access->IsPrepared());
}

TEST(MainFrameTest, TheTitleIsThePagesOrTheDefault) {
    CMainFrame frame(nullptr);
    const Pages pages = AddPages(frame, nullptr);
    EXPECT_EQ(frame.GetDefaultTitle(), QString("Wendra"));
    pages.access->title = "ORVA Download TEST BETA updates";
    frame.SwitchPage(false);
    EXPECT_EQ(frame.windowTitle(), QString("ORVA Download TEST BETA updates"));
    frame.SwitchPage(false);
    // The variants page has no title, so the window goes back to the frame's default.
    EXPECT_EQ(frame.windowTitle(), QString("Wendra"));
}

// A page learns part of its title later (the update level after its contents were fetched): its
// next refresh brings the title up to date without a page switch.
TEST(MainFrameTest, ThePagesRefreshBringsItsTitleUpToDate) {
    CMainFrame frame(nullptr);
    const Pages pages = AddPages(frame, nullptr);
    pages.access->title = "ORVA Download";
    frame.SwitchPage(false);
    ASSERT_EQ(frame.windowTitle(), QString("ORVA Download"));
    pages.access->title = "ORVA Download - Update 2";
    pages.access->Refresh();
    EXPECT_EQ(frame.windowTitle(), QString("ORVA Download - Update 2"));
    // A page out of sight does not set the title.
    pages.variants->title = "other";
    pages.variants->Refresh();
    EXPECT_EQ(frame.windowTitle(), QString("ORVA Download - Update 2"));
}

TEST(MainFrameTest, APageAsksForTheNextOrPreviousPageBySignal) {
    CMainFrame frame(nullptr);
    const Pages pages = AddPages(frame, nullptr);
    frame.SwitchPage(false);
    // Emitting the page's own signal moves the frame just as SwitchPage(false) would.
    emit pages.access->SwitchPageRequested(false);
    EXPECT_EQ(frame.GetActivePage(), pages.variants);
    emit pages.variants->SwitchPageRequested(true);
    EXPECT_EQ(frame.GetActivePage(), pages.access);
}

TEST(MainFrameTest, WithoutAPageObjectTheFrameStaysWhereItIs) {
    CMainFrame frame(nullptr);
    // Only the access page exists; forward switches find no next page object and leave the frame
    // on access.
    auto* access = new CProbePage(nullptr, "access");
    frame.SetPages(access, nullptr, nullptr);
    frame.SwitchPage(false);
    frame.SwitchPage(false);
    EXPECT_EQ(frame.GetActivePage(), access);
}

// Boxes opened during close need a parent, so the front end is given the frame as its main window.
class MainFrameWindow : public test::WindowFixture {
protected:
    void SetUp() override {
        Wire(R"(<property name="Application.Name" value="ORVA Download"/>)");
        frontEnd_.SetMainWindow(&frame_);
        QObject::connect(&frontEnd_, &CQtViewFrontEnd::UpdateRequested, &frame_,
                         &CMainFrame::RefreshActivePage);
        pages_ = AddPages(frame_, &view_);
        frame_.SwitchPage(false);
        frame_.show();
    }

    // view_ belongs to the base fixture, so it is already constructed when frame_ takes its
    // address.
    CMainFrame frame_{&view_};
    Pages pages_{};
};

TEST_F(MainFrameWindow, ClosingDuringADownloadAsksAndNoKeepsTheWindowOpen) {
    // A running state is what makes closing ask first; SetState is reached through the
    // control-side data interface.
    ASSERT_TRUE(static_cast<IApplicationDataForControl&>(Data()).SetState(State::Running));
    {
        test::BoxAnswerer no(QMessageBox::No);
        EXPECT_FALSE(frame_.close());
        ASSERT_EQ(no.seen.size(), 1u);
        EXPECT_EQ(no.seen[0].text.toStdString(), "Are you sure you want to abort?");
        EXPECT_TRUE(no.seen[0].hadParent) << "the box belongs to the main window";
    }
    // Lets any queued close run before visibility is checked, so a wrong close would show here.
    QApplication::processEvents();
    EXPECT_TRUE(frame_.isVisible());

    test::BoxAnswerer yes(QMessageBox::Yes);
    EXPECT_TRUE(frame_.close());
    QApplication::processEvents();  // the controller's own close request comes queued
    EXPECT_EQ(yes.seen.size(), 1u);
    EXPECT_FALSE(frame_.isVisible());
}

TEST_F(MainFrameWindow, WithoutADownloadTheWindowClosesWithoutAQuestion) {
    test::BoxAnswerer answerer(QMessageBox::No);
    EXPECT_TRUE(frame_.close());
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_FALSE(frame_.isVisible());
}

TEST_F(MainFrameWindow, TheWorkersUpdateRefreshesTheVisiblePage) {
    const int before = pages_.access->refreshes;
    // The update reaches the page through the front end's UpdateRequested signal, possibly queued,
    // so the test waits up to 2 s rather than checking at once.
    view_.GetUpdateEvent()->Fire(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages_.access->refreshes == before + 1; }, 2000));
    EXPECT_EQ(pages_.variants->refreshes, 0);
}

// The about box, by its button and by F1: the program's name and version and the legal notice.
TEST_F(MainFrameWindow, TheAboutBoxOpensByButtonAndByF1) {
    Data().SetVersionInfo("Wendra", "1.2.3.4", "Copyright (C) 2026 The Wendra developers");
    for (const bool byKey : {false, true}) {
        QString name;
        QString notice;
        // Polls like BoxAnswerer, but reads the about dialog's own labels, which BoxAnswerer
        // cannot see because it only handles QMessageBox.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                name = about->GetNameLabel()->text();
                notice = about->GetNoticeLabel()->text();
                about->accept();
            }
        });
        answer.start(10);
        if (byKey) {
            // F1 only reaches the frame once it is the active window.
            QApplication::setActiveWindow(&frame_);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&frame_));
            QTest::keyClick(&frame_, Qt::Key_F1);
        } else {
            EXPECT_EQ(frame_.GetAboutButton()->focusPolicy(), Qt::StrongFocus);
            QTest::mouseClick(frame_.GetAboutButton(), Qt::LeftButton);
        }
        // The name comes from Application.Name in the configuration, not from the name passed to
        // SetVersionInfo, followed by the version.
        EXPECT_EQ(name.toStdString(), "ORVA Download, 1.2.3.4") << byKey;
        EXPECT_EQ(notice.toStdString(), "Copyright (C) 2026 The Wendra developers");
    }
}

}  // namespace
}  // namespace wendra::gui
