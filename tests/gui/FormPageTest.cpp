/*
 * Checks the base form page through a small subclass that records the order of its two update
 * hooks. It also checks the static text setter on a line edit and on a push button. The subclass
 * re-exports the constructor and SetTextIfChanged so the tests can call them directly.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "gui/FormPage.h"

namespace wendra::gui {
namespace {

class CTestPage : public CFormPage {
public:
    using CFormPage::CFormPage;
    using CFormPage::SetTextIfChanged;
    // Each hook appends one letter, so after Refresh the string shows the order they ran in: C for
    // controls, T for texts.
    std::string order;
    void UpdateControls() override { order += 'C'; }
    void UpdateTexts() override { order += 'T'; }
};

TEST(FormPageTest, RefreshUpdatesControlsBeforeTexts) {
    CTestPage page(nullptr);
    page.Refresh();
    EXPECT_EQ(page.order, "CT");
    // A new page starts unprepared, and this test changes the flag only through SetPrepared.
    EXPECT_FALSE(page.IsPrepared());
    page.SetPrepared(true);
    EXPECT_TRUE(page.IsPrepared());
}

// A refresh that writes the same value again must not disturb a user who is editing the field.
TEST(FormPageTest, AnUnchangedValueLeavesTheFieldAsTheUserHasIt) {
    QLineEdit edit;
    CTestPage::SetTextIfChanged(&edit, "/home/anna/Downloads");
    edit.setCursorPosition(6);
    edit.setSelection(6, 4);
    // The text is identical to the first call, so the selection set between the two calls must
    // still be there afterwards.
    CTestPage::SetTextIfChanged(&edit, "/home/anna/Downloads");
    EXPECT_EQ(edit.selectionStart(), 6);
    EXPECT_EQ(edit.selectedText(), QString("anna"));
    // A different text replaces the field's contents.
    CTestPage::SetTextIfChanged(&edit, "/srv/orva");
    EXPECT_EQ(edit.text(), QString("/srv/orva"));
}

TEST(FormPageTest, AButtonsAccessibleNameIsItsCaptionWithoutTheMnemonic) {
    QPushButton button;
    // The ampersand marks the mnemonic: the caption keeps it and the accessible name drops it.
    CTestPage::SetTextIfChanged(&button, "&Weiter");
    EXPECT_EQ(button.text(), QString("&Weiter"));
    EXPECT_EQ(button.accessibleName(), QString("Weiter"));
}

}  // namespace
}  // namespace wendra::gui
