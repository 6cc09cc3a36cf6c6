#include <gtest/gtest.h>

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "gui/FormAccess.h"
#include "gui/FormVariants.h"
#include "gui/MainFrame.h"

namespace wendra::gui {
namespace {

QAccessible::Role RoleOf(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->role() : QAccessible::NoRole;
}

// A screen reader announces a window by its role and title.
TEST(AccessibleRolesTest, TheMainFrameIsAWindowNamedByItsTitle) {
    CMainFrame frame(nullptr);
    frame.setWindowTitle(QStringLiteral("ORVA Download"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&frame);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("ORVA Download"));
}

// The pages' etched lines are separators, which a screen reader passes over, not nameless frames;
// labels (frames too) and buttons keep their own roles.
TEST(AccessibleRolesTest, EtchedLinesAreSeparatorsAndOtherFramesKeepTheirRoles) {
    const std::unique_ptr<CFormPage> pages[] = {std::make_unique<CFormAccess>(nullptr),
                                                std::make_unique<CFormVariants>(nullptr)};
    for (const std::unique_ptr<CFormPage>& page : pages) {
        SCOPED_TRACE(page->metaObject()->className());
        int lines = 0;
        for (QFrame* frame : page->findChildren<QFrame*>()) {
            if (frame->metaObject() != &QFrame::staticMetaObject) continue;
            if (frame->frameShape() != QFrame::HLine) continue;
            ++lines;
            EXPECT_EQ(RoleOf(frame), QAccessible::Separator);
        }
        EXPECT_GT(lines, 0);
        for (QLabel* label : page->findChildren<QLabel*>()) {
            const QAccessible::Role role = RoleOf(label);
            EXPECT_TRUE(role == QAccessible::StaticText || role == QAccessible::Graphic) << role;
        }
        for (QPushButton* button : page->findChildren<QPushButton*>())
            EXPECT_EQ(RoleOf(button), QAccessible::PushButton);
    }
    // A frame with a box, not a line, is no separator.
    QFrame box;
    box.setFrameShape(QFrame::Box);
    EXPECT_NE(RoleOf(&box), QAccessible::Separator);
}

}  // namespace
}  // namespace wendra::gui
