// Every language's texts fit the access page (with the internet access fields and the forgotten
// password button) and the about box, mirrored for Persian.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>

#include "gui/AboutDlg.h"
#include "gui/FormAccess.h"
#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"
#include "gui/TextFit.h"

namespace wendra::gui {
namespace {

class NoTextCut : public test::WindowFixture {
protected:
    // Runs at the start of each language's round: it wires the application name and the forgotten
    // password service, switches the data to that language in lower case, and turns internet
    // access on, so the page shows the fields and the button asserted below.
    void Open(const std::string& code) {
        Wire(R"(<property name="Application.Name" value="ORVA Download"/>
                <property name="PasswordForgotten.ServiceName" value="password_forgotten"/>)");
        Data().SetLanguage(test::Lower(code));
        Data().SetUseInternetAccess(true);
    }
};

TEST_F(NoTextCut, AccessPageAndAboutBoxInEveryLanguage) {
    const std::vector<std::string> codes = test::AllLanguageCodes();
    // The count is pinned, so a language added or dropped fails here rather than quietly changing
    // what the loop covers.
    ASSERT_EQ(codes.size(), 29u);
    for (const std::string& code : codes) {
        Open(code);
        // Only "IR" (Persian) gets the mirrored layout; every other code stays left to right.
        const Qt::LayoutDirection direction = code == "IR" ? Qt::RightToLeft : Qt::LeftToRight;
        CMainFrame frame(&view_);
        frame.setLayoutDirection(direction);
        auto* access = new CFormAccess(&view_);
        frame.SetPages(access, nullptr, nullptr);
        // The frame is shown but kept off screen, so its widgets count as visible; CutTexts skips
        // any widget that is not visible to its window.
        frame.setAttribute(Qt::WA_DontShowOnScreen);
        frame.SwitchPage(false);
        frame.show();
        // Activating the layout now gives the widgets their real sizes before their widths and
        // heights are measured.
        access->layout()->activate();
        ASSERT_TRUE(access->ForgotButton()->isVisible());
        ASSERT_TRUE(access->InternetUserNameEdit()->isVisible());
        EXPECT_EQ(test::CutTexts(access), "") << code << " access page";
        // The page's smallest height must fit inside the frame's client area.
        EXPECT_LE(access->minimumSizeHint().height(), CMainFrame::kClientHeight) << code;

        CAboutDlg about(&view_, QIcon(), &frame);
        about.setLayoutDirection(direction);
        about.setAttribute(Qt::WA_DontShowOnScreen);
        about.show();
        about.layout()->activate();
        EXPECT_EQ(test::CutTexts(&about), "") << code << " about box";
        about.hide();
    }
}

}  // namespace
}  // namespace wendra::gui
