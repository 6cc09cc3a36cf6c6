// The real window loads its browser module only when "forgotten password" is pressed: before, none
// of the engine is in the process; after, the dialog shows the reference service's page. This
// program links no part of the engine itself, as wendra does not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <string>

#include "gui/MainFrame.h"
#include "gui_window/WindowDriver.h"
#include "gui_window/WindowRunFixture.h"

namespace wendra::test::window {
namespace {

#ifdef WENDRA_TEST_WEBVIEW

constexpr int kForgotPassword = 12659;
constexpr int kBack = 908;

bool EngineMapped() {
    return ReadFileOrEmpty("/proc/self/maps").find("libQt6WebEngineCore") != std::string::npos;
}

QDialog* HtmlDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() &&
            std::string(dialog->metaObject()->className()) == "wendra::gui::webview::CHtmlViewDialog")
            return dialog;
    }
    return nullptr;
}

class WindowHtmlDialog : public WindowRunFixture {};

TEST_F(WindowHtmlDialog, TheBrowserIsLoadedWhenTheDialogFirstOpensAndShowsThePostedPage) {
    const std::string en = "EN";
    RunWindow({"-S", en}, [&](gui::CMainFrame& frame) {
        EXPECT_FALSE(EngineMapped()) << "the window started with the engine";
        QAbstractButton* forgot = WaitForButton(frame, LanguageText(en, kForgotPassword));
        ASSERT_NE(forgot, nullptr);
        bool closed = false;
        QTimer poll;
        poll.setInterval(10);
        // Inside the dialog's own loop: wait for the page's icon, the last thing a browser asks for.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* dialog = HtmlDialog();
            if (dialog == nullptr) return;
            poll.stop();
            EXPECT_TRUE(EngineMapped());
            EXPECT_TRUE(WaitFor(
                [&] { return server_->Output().find("GET /favicon.ico 200") != std::string::npos; }, 30000))
                << server_->Output();
            EXPECT_NE(server_->Output().find("POST /forgotpassword 200"), std::string::npos);
            Click(FindButton(dialog, LanguageText(en, kBack)));
            closed = true;
        });
        poll.start();
        Click(forgot);
        ASSERT_TRUE(WaitFor([&] { return closed; }, 60000)) << "no dialog";
        EXPECT_TRUE(WaitFor([] { return HtmlDialog() == nullptr; }, 5000));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box after the dialog";
    });
}

#endif

}  // namespace
}  // namespace wendra::test::window
