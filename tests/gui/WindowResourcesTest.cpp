#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "gui/WindowResources.h"

namespace wendra::gui {
namespace {

TEST(WindowResources, IconsAreBuiltIn) {
    InitWindowResources();
    for (const char* name : {":/icons/wendra.svg", ":/icons/folder.svg"}) {
        const QIcon icon(QString::fromLatin1(name));
        EXPECT_FALSE(icon.isNull()) << name;
        const QImage image = icon.pixmap(32, 32).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        // Drawn, not blank: the middle of either mark is covered.
        EXPECT_GT(qAlpha(image.pixel(16, 20)), 0) << name;
    }
}

}  // namespace
}  // namespace wendra::gui
