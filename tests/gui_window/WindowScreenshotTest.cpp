// Pictures of the three pages as the real window shows them on an X server, in German, English,
// Persian (mirrored) and Japanese: the access page with its fields filled, the contents with two
// variants of which one is required, and the download page in the middle of a run with both bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <string>

#include "gui/FormDownload.h"
#include "gui/FormVariants.h"
#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"
#include "gui/MyProgressCtrl.h"
#include "gui_window/WindowDriver.h"
#include "gui_window/WindowRunFixture.h"

namespace wendra::test::window {
namespace {

class WindowScreenshots : public WindowRunFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowScreenshots, ThreePages) {
    const std::string iso = GetParam();
    DropVariant("brand-south");
    const std::filesystem::path folder = ScreenshotFolder();
    std::string lower;
    for (const char c : iso)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto shot = [&](QWidget* window, const char* page) {
        SaveScreenshot(window, folder / (lower + "-" + page + ".png"));
    };

    const int code = RunWindow({"-S", iso}, [&](gui::CMainFrame& frame) {
        EXPECT_EQ(frame.isRightToLeft(), iso == "IR");
        TypeAccessData(frame, iso, QStringLiteral("demo"));
        shot(&frame, "access");
        PressKey(Qt::Key_Return);

        ASSERT_TRUE(WaitForPage<gui::CFormVariants>(frame));
        auto* variants = qobject_cast<gui::CFormVariants*>(frame.GetActivePage());
        ASSERT_TRUE(WaitFor([&] { return !variants->IsBusy(); }));
        ASSERT_NE(variants->GetRowControl(1), nullptr);
        EXPECT_EQ(variants->GetRowControl(2), nullptr) << "two contents";
        shot(&frame, "variants");
        PressKey(Qt::Key_Return);

        ASSERT_TRUE(WaitForPage<gui::CFormDownload>(frame, 2000));
        auto* download = qobject_cast<gui::CFormDownload*>(frame.GetActivePage());
        QAbstractButton* main = WaitForButton(frame, LanguageText(iso, kDownload));
        ASSERT_NE(main, nullptr);
        TypeInto(FindField(&frame, LanguageText(iso, kDownloadFolder)),
                 QString::fromStdString(downloads_.string()));
        Click(main);
        // Far enough into the download that the speed and the time left are known.
        ASSERT_TRUE(WaitFor([&] {
            return download->StepBar()->value() >= 25 && download->TotalBar()->isVisible() &&
                   !download->SpeedLabel()->text().isEmpty() && !download->TimeLabel()->text().isEmpty();
        }));
        shot(&frame, "download");
        // The window closes with its question answered Yes.
    });
    EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowScreenshots, ::testing::Values("DE", "EN", "IR", "JA"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace wendra::test::window
