// The forgot-password page inside the window: the real wendra start-up on a real X server presses
// "forgotten password" against the real wendra-refserver, and the page shows in the dialog of the
// browser module the window loads on demand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "core/WendraControl.h"
#include "gui/MainFrame.h"
#include "gui_window/WindowDriver.h"
#include "gui_window/WindowRunFixture.h"
#include "util/UrlEncoding.h"

namespace wendra::test::window {
namespace {

constexpr int kForgotPassword = 12659;
constexpr int kBack = 908;

// The visible dialog that holds a browser; null when there is none.
QDialog* OpenHtmlDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->findChild<QWebEngineView*>() != nullptr)
            return dialog;
    }
    return nullptr;
}

int VisibleTopLevels() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += widget->isVisible() ? 1 : 0;
    return count;
}

// The value of a script run in the page; invalid when it gives none in time.
QVariant RunScript(QWebEngineView& view, const QString& script) {
    // Shared: the answer may come after a time-out, when this frame is gone.
    auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view.page()->runJavaScript(script, [answer](const QVariant& value) { *answer = {true, value}; });
    WaitFor([&] { return answer->first; }, 10000);
    return answer->second;
}

QString TextOf(QWebEngineView& view, const QString& id) {
    return RunScript(view, QStringLiteral("document.getElementById('%1').textContent").arg(id)).toString();
}

// The middle of an element of the page, in the browser widget's coordinates.
QPoint CentreOf(QWebEngineView& view, const QString& id) {
    const QVariantList box =
        RunScript(view, QStringLiteral("(function () { var r = document.getElementById('%1')"
                                       ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                       "r.top + r.height / 2]; })()")
                            .arg(id))
            .toList();
    if (box.size() != 2) return {};
    return QPoint(static_cast<int>(box[0].toDouble()), static_cast<int>(box[1].toDouble()));
}

// Whether the browser shows something dark (text) yet: the page is loaded before it is drawn.
bool ShowsText(QWidget& view) {
    const QImage image = view.grab().toImage();
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (qGray(image.pixel(x, y)) < 96) return true;
        }
    }
    return false;
}

// Synthetic input reaches the engine through the widget it draws into.
void ClickInPage(QWebEngineView& view, Qt::MouseButton button, const QPoint& at) {
    QWidget* target = view.focusProxy() != nullptr ? view.focusProxy() : &view;
    QTest::mouseClick(target, button, {}, at);
}

class HtmlViewDialog : public WindowRunFixture {
protected:
    // Presses "forgotten password" on the access page and, once the dialog's page has loaded, runs
    // `inside` on the dialog; the dialog's back button closes it after. The time from the button
    // to the page drawn in the dialog goes to `shownAfterMs`.
    void WithDialog(gui::CMainFrame& frame, const std::string& iso,
                    const std::function<void(QDialog&, QWebEngineView&)>& inside,
                    qint64* shownAfterMs = nullptr) {
        QAbstractButton* forgot = WaitForButton(frame, LanguageText(iso, kForgotPassword));
        ASSERT_NE(forgot, nullptr) << "no forgotten-password button";
        bool ran = false;
        QElapsedTimer clock;
        QTimer poll;
        poll.setInterval(5);
        // Runs inside the dialog's own loop: the dialog is modal and the button's call waits for it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* dialog = OpenHtmlDialog();
            if (dialog == nullptr) return;
            poll.stop();
            auto* view = dialog->findChild<QWebEngineView*>();
            bool loaded = false;
            bool loadedOk = false;
            QObject::connect(view, &QWebEngineView::loadFinished, dialog, [&](bool ok) {
                if (loaded) return;
                loaded = true;
                loadedOk = ok;
            });
            if (WaitFor([&] { return loaded; }, 30000) && loadedOk &&
                WaitFor([&] { return ShowsText(*view); }, 5000)) {
                if (shownAfterMs != nullptr) *shownAfterMs = clock.elapsed();
                inside(*dialog, *view);
            } else {
                ADD_FAILURE() << "the page did not show";
            }
            QPointer<QDialog> guard(dialog);
            QAbstractButton* back = FindButton(dialog, LanguageText(iso, kBack));
            if (back != nullptr)
                Click(back);
            else
                dialog->reject();
            EXPECT_NE(back, nullptr) << "no back button";
            ran = true;
        });
        poll.start();
        clock.start();
        Click(forgot);
        ASSERT_TRUE(WaitFor([&] { return ran; }, 60000)) << "no dialog opened";
        EXPECT_TRUE(WaitFor([] { return OpenHtmlDialog() == nullptr; }, 5000))
            << "the back button ends the dialog";
    }
};

TEST_F(HtmlViewDialog, TheFormIsPostedAndItsAnswerShowsInAModalDialog) {
    const std::string en = "EN";
    qint64 shownAfterMs = -1;
    RunWindow({"-S", en}, [&](gui::CMainFrame& frame) {
        WithDialog(
            frame, en,
            [&](QDialog& dialog, QWebEngineView& view) {
                EXPECT_EQ(dialog.windowTitle(), LanguageText(en, kForgotPassword));
                EXPECT_TRUE(dialog.isModal());
                EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
                EXPECT_EQ(dialog.windowIcon().cacheKey(), frame.windowIcon().cacheKey())
                    << "the main window's icon";
                EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
                EXPECT_EQ(view.url().path(), QStringLiteral("/forgotpassword"));

                // What the server received: a form post, exactly the invocation the program builds.
                EXPECT_EQ(TextOf(view, "content-type"), QStringLiteral("application/x-www-form-urlencoded"));
                EXPECT_EQ(TextOf(view, "ticket"), QStringLiteral("valid"));
                EXPECT_EQ(TextOf(view, "language"), QStringLiteral("en"));
                const std::string body = TextOf(view, "body").toStdString();
                const QRegularExpressionMatch ticket =
                    QRegularExpression(QStringLiteral("ticket=\"([^\"]*)\""))
                        .match(TextOf(view, "invocation"));
                ASSERT_TRUE(ticket.hasMatch());
                const std::string expected = "content=" + UrlEncodeForm(CWendraControl::BuildInvocation(
                                                              ticket.captured(1).toStdString(), en, true));
                EXPECT_EQ(body, expected);
                EXPECT_EQ(body.rfind("content=%3C%3Fxml+version%3D", 0), 0u) << body;

                // The page's script finds no function of this program on window.external; nothing
                // else appears.
                EXPECT_EQ(RunScript(view, QStringLiteral("typeof window.external.Something")).toString(),
                          QStringLiteral("undefined"));
                EXPECT_EQ(TextOf(view, "external-result"), QStringLiteral("not asked"));
                ClickInPage(view, Qt::LeftButton, CentreOf(view, "external"));
                EXPECT_TRUE(WaitFor(
                    [&] { return TextOf(view, "external-result") != QStringLiteral("not asked"); }, 5000));
                EXPECT_EQ(TextOf(view, "external-result"), QStringLiteral("failed: TypeError"));
                QTest::qWait(200);
                EXPECT_EQ(QApplication::activeModalWidget(), &dialog) << "no box over the dialog";
                EXPECT_EQ(VisibleTopLevels(), 2);
            },
            &shownAfterMs);
        // The call ended with the dialog: the access page is still there, no box.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    });
    ASSERT_GT(shownAfterMs, 0);
    // Goal: 1.5 s from the button to the page on this machine's software rendering.
    std::cout << "[ timing ] forgotten password: the page shows " << shownAfterMs
              << " ms after the button (goal 1500 ms; the engine's first start in this process, the profile "
                 "and ticket requests included)\n";
}

TEST_F(HtmlViewDialog, ALinkForANewWindowGoesToTheDesktopsBrowserNotToASecondWindow) {
    const std::string de = "DE";
    RunWindow({"-S", de}, [&](gui::CMainFrame& frame) {
        WithDialog(frame, de, [&](QDialog& dialog, QWebEngineView& view) {
            SaveScreenshot(&dialog, ScreenshotFolder() / "html-dialog-DE.png");
            const int windows = VisibleTopLevels();
            ClickInPage(view, Qt::LeftButton, CentreOf(view, "help"));
            const std::string wanted = server_->BaseUrl() + "/forgotpassword/help";
            EXPECT_TRUE(
                WaitFor([&] { return ReadFileOrEmpty(opened_).find(wanted) != std::string::npos; }, 10000))
                << "the desktop's browser was asked for: " << ReadFileOrEmpty(opened_);
            QTest::qWait(300);
            EXPECT_EQ(VisibleTopLevels(), windows) << "no second window";
            EXPECT_EQ(view.url().path(), QStringLiteral("/forgotpassword")) << "the dialog keeps its page";
        });
    });
}

TEST_F(HtmlViewDialog, AMenuOnlyOnEditableContentWhereCopyAndPasteWork) {
    const std::string ja = "JA";
    RunWindow({"-S", ja}, [&](gui::CMainFrame& frame) {
        WithDialog(frame, ja, [&](QDialog& dialog, QWebEngineView& view) {
            SaveScreenshot(&dialog, ScreenshotFolder() / "html-dialog-JA.png");
            // On text: nothing, however long one waits.
            ClickInPage(view, Qt::RightButton, CentreOf(view, "forward"));
            QTest::qWait(1000);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu on plain text";

            // In the field: the edit menu.
            ClickInPage(view, Qt::LeftButton, CentreOf(view, "note"));
            QTest::keyClicks(view.focusProxy(), QStringLiteral("wendra"));
            EXPECT_TRUE(WaitFor([&] {
                return RunScript(view, QStringLiteral("document.getElementById('note').value")).toString() ==
                       QStringLiteral("wendra");
            }));
            ClickInPage(view, Qt::RightButton, CentreOf(view, "note"));
            QMenu* menu = nullptr;
            ASSERT_TRUE(WaitFor(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                5000))
                << "no menu in the field";
            EXPECT_TRUE(menu->actions().contains(view.pageAction(QWebEnginePage::Copy)));
            EXPECT_TRUE(menu->actions().contains(view.pageAction(QWebEnginePage::Paste)));
            EXPECT_FALSE(menu->actions().contains(view.pageAction(QWebEnginePage::ViewSource)));
            EXPECT_FALSE(menu->actions().contains(view.pageAction(QWebEnginePage::OpenLinkInNewWindow)));
            menu->close();

            // Copy out of the field, paste back into it.
            QApplication::clipboard()->clear();
            RunScript(view, QStringLiteral("document.getElementById('note').select()"));
            view.pageAction(QWebEnginePage::Copy)->trigger();
            EXPECT_TRUE(
                WaitFor([] { return QApplication::clipboard()->text() == QStringLiteral("wendra"); }, 5000));
            RunScript(view, QStringLiteral("document.getElementById('note').select()"));
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
            view.pageAction(QWebEnginePage::Paste)->trigger();
            EXPECT_TRUE(WaitFor(
                [&] {
                    return RunScript(view, QStringLiteral("document.getElementById('note').value"))
                               .toString() == QStringLiteral("pasted");
                },
                5000));
        });
    });
}

TEST_F(HtmlViewDialog, TheLayoutFollowsASizeChangeMirroredAndKeepsItsMinimum) {
    const std::string ir = "IR";
    RunWindow({"-S", ir}, [&](gui::CMainFrame& frame) {
        WithDialog(frame, ir, [&](QDialog& dialog, QWebEngineView& view) {
            SaveScreenshot(&dialog, ScreenshotFolder() / "html-dialog-IR.png");
            EXPECT_EQ(dialog.minimumSize(), QSize(800, 320));
            auto* back = dialog.findChild<QPushButton*>();
            ASSERT_NE(back, nullptr);
            EXPECT_GE(back->width(), back->fontMetrics().horizontalAdvance(back->text())) << "caption cut";
            for (const QSize& size : {QSize(1000, 600), QSize(860, 420)}) {
                dialog.resize(size);
                ASSERT_TRUE(WaitFor([&] { return dialog.size() == size; }, 5000));
                const QRect button = back->geometry();
                const QRect browser = view.geometry();
                // Right to left: the button's 5 pixels are to the left edge.
                EXPECT_EQ(button.left(), 5) << size.width();
                EXPECT_EQ(size.height() - (button.y() + button.height()), 10);
                EXPECT_EQ(browser.x(), 3);
                EXPECT_EQ(browser.y(), 3);
                EXPECT_EQ(browser.width(), size.width() - 6);
                EXPECT_EQ(browser.y() + browser.height(), button.y() - 10);
            }
            // Nothing can be dropped into the page: no widget under the pointer takes a drop, so the
            // window system finds no target for one.
            ASSERT_NE(view.focusProxy(), nullptr);
            for (QWidget* widget = view.focusProxy(); widget != nullptr; widget = widget->parentWidget())
                EXPECT_FALSE(widget->acceptDrops()) << widget->metaObject()->className();
            dialog.resize(300, 200);
            EXPECT_EQ(dialog.size(), QSize(800, 320)) << "never smaller than its minimum";
        });
    });
}

}  // namespace
}  // namespace wendra::test::window
