/*
 * Drives the real window program the way a person would. It finds buttons by caption or accessible
 * name and fields through their labels' buddies, then clicks, types and presses keys with QTest.
 * WaitFor keeps the event loop turning while a condition is polled. RunWindow schedules the test's
 * script on the event loop and then runs CWindowApp. The script waits for the main frame to show,
 * runs against it, and closes the frame if a failed step left it open. Screenshots go into a
 * folder that an environment variable can choose.
 */
#include "gui_window/WindowDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "config/XmlDom.h"
#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"
#include "gui/WindowApp.h"
#include "support/LanguageDocument.h"
#include "support/TempDir.h"

namespace wendra::test::window {
namespace {

// Strips '&' mnemonic marks, so a button shown as "&Next" matches "Next".
QString Caption(const QAbstractButton* button) {
    return QString(button->text()).remove(QLatin1Char('&'));
}

bool Usable(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled();
}

// Returns the first visible main frame among the top-level widgets, or null when none is shown.
gui::CMainFrame* ShownFrame() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* frame = qobject_cast<gui::CMainFrame*>(widget);
        if (frame != nullptr && frame->isVisible()) return frame;
    }
    return nullptr;
}

}  // namespace

QString LanguageText(const std::string& iso, int key) {
    return QString::fromStdString(test::LanguageText(iso, key));
}

// Only visible buttons count; the first one in findChildren order whose caption or accessible name
// matches wins.
QAbstractButton* FindButton(QWidget* root, const QString& name) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && (Caption(button) == name || button->accessibleName() == name))
            return button;
    }
    return nullptr;
}

// Matches only on the start of the accessible name, never on the caption.
QAbstractButton* FindButtonStartingWith(QWidget* root, const QString& start) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->accessibleName().startsWith(start)) return button;
    }
    return nullptr;
}

// Finds a visible label whose text, without '&', equals the caption, and returns its buddy only
// when that buddy is a visible line edit.
QLineEdit* FindField(QWidget* root, const QString& caption) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || QString(label->text()).remove(QLatin1Char('&')) != caption) continue;
        if (auto* field = qobject_cast<QLineEdit*>(label->buddy()); field != nullptr && field->isVisible())
            return field;
    }
    return nullptr;
}

void Click(QAbstractButton* button) {
    // A failed ASSERT returns from this function at once, so no click is sent.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(Usable(button)) << Caption(button).toStdString() << " visible " << button->isVisible()
                                << " enabled " << button->isEnabled();
    QPoint at = button->rect().center();
    // Push and tool buttons are clicked at their centre.
    if (qobject_cast<QPushButton*>(button) == nullptr && qobject_cast<QToolButton*>(button) == nullptr) {
        // A check box or radio button: on its box, at the start of the reading direction.
        const int inset = button->height() / 2 - 2;
        // Example: a check box 20 pixels high gives an inset of 8, so x is 8 left to right and
        // width minus 9 when mirrored.
        at.setX(button->isRightToLeft() ? button->width() - 1 - inset : inset);
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

void TypeInto(QLineEdit* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(Usable(field));
    // The click gives the field focus; Ctrl+A and Delete then clear any old text before the new
    // text is typed.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void PressKey(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) {
        // Without a window manager nothing hands the keyboard back to the window after a box
        // closed: the person would click into the window first.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && qobject_cast<gui::CMainFrame*>(top) != nullptr) {
                top->activateWindow();
                // Going on without it only loses the key, which the test then reports.
                (void)QTest::qWaitForWindowActive(top, 2000);
            }
        }
        target = QApplication::focusWidget();
    }
    // If no widget has focus, the key goes to the active window instead.
    if (target == nullptr) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window has the keyboard";
    QTest::keyClick(target, key);
}

// Checks the condition before the deadline, so a condition that is already met returns true even
// if the time is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Handles events for up to 10 ms per turn, then sleeps 2 ms before checking again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

int RunWindow(const std::vector<std::string>& arguments,
              const std::function<void(gui::CMainFrame&)>& script) {
    bool scriptRan = false;
    // The single shot fires only once app.Run below is turning the event loop; WaitFor keeps that
    // loop going while the script waits.
    QTimer::singleShot(0, [&] {
        // QPointer becomes null if the frame is deleted, which the close check below relies on.
        QPointer<gui::CMainFrame> frame;
        if (WaitFor([&] { return (frame = ShownFrame()) != nullptr; })) {
            frame->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frame.data())) << "the window manager-less X server";
            script(*frame);
            scriptRan = true;
        }
        if (frame != nullptr && frame->isVisible()) {
            // Left open by a failed step: the window closes, a question about it answered Yes.
            BoxAnswerer yes(QMessageBox::Yes);
            frame->close();
            // If the frame is still visible after 10 s, the event loop ends with 99.
            if (!WaitFor([&] { return frame == nullptr || !frame->isVisible(); }, 10000))
                QApplication::exit(99);
        } else if (frame == nullptr) {
            // If no main frame ever showed, the event loop ends with 98.
            QApplication::exit(98);
        }
    });
    // The program name is prepended as the first argument.
    std::vector<std::string> args = {"wendra"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    gui::CWindowApp app(args, {});
    const int code = app.Run();
    EXPECT_TRUE(scriptRan) << "the main window did not show";
    return code;
}

void SaveScreenshot(QWidget* widget, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    // Pending events are handled first, so the grab shows the current layout and painting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(QString::fromStdString(file.string()), "PNG")) << file;
}

std::filesystem::path ScreenshotFolder() {
    // A non-empty WENDRA_SCREENSHOT_DIR overrides the folder given at build time.
    const char* configured = std::getenv("WENDRA_SCREENSHOT_DIR");
    if (configured != nullptr && *configured != '\0') return configured;
    return WENDRA_SCREENSHOT_DEFAULT_DIR;
}

}  // namespace wendra::test::window
