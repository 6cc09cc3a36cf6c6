// The contents page, offscreen, on the real data and controller; the maker's services answer on
// a loopback server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ControlFixture.h"
#include "core/ControlServicesKit.h"
#include "core/IApplicationViewForControl.h"
#include "gui/FormVariants.h"
#include "gui/MainFrame.h"
#include "gui/TextFit.h"
#include "gui/VisualOrder.h"

namespace wendra::gui {
namespace {

using test::Online;
using Names = std::vector<std::string>;

// One content as the fake services describe it. Serve turns each one into a list item, a group, a
// service entry and, if it has a size, a description.
struct Variant {
    // Used as the item value, the group name, the service key svc_ plus the name, the generated
    // caption, and the update file name.
    std::string name;
    std::string size;        // of its update; empty: the service has no description for it
    std::string properties;  // inside its group
};

// Builds a configuration and fake maker services for each test, logs in, and shows a CFormVariants
// page on the fixture's view. The page is held here so the fixture controls when it is destroyed.
class FormVariantsTest : public test::ControlFixture {
protected:
    void TearDown() override {
        // The page goes first, so it is gone before the base fixture tears down the view and data
        // it was built on.
        page_.reset();
        ControlFixture::TearDown();
    }

    // Logs in against services that describe `variants`; `inner` adds global properties.
    void Serve(const std::vector<Variant>& variants, const std::string& inner = "",
               const std::string& language = "en") {
        // Every variant's service points at this same description URL. The services tell variants
        // apart by the per-service answers in descriptions.
        const std::string url = services_.Url("/updatedescription");
        std::string config = R"(<property name="GetMyProfileURL" value=")" + services_.Url("/getmyprofile") +
                             R"("/><property name="Download.Entity" value="ORVA"/>
                             <property name="Download.Variants">)";
        // One item per variant, in the given order. This order is the row order that Rows and
        // Selected are compared against.
        for (const Variant& v : variants)
            config += R"(<item value=")" + v.name + R"("/>)";
        config += "</property>" + inner;
        // Loops call Serve once per case, so services left by an earlier call are dropped here.
        // Entries without the svc_ prefix are kept.
        std::erase_if(services_.services, [](const auto& entry) { return entry.first.starts_with("svc_"); });
        services_.descriptions.clear();
        for (const Variant& v : variants) {
            config += R"(<group name=")" + v.name + R"("><property name="Download.ServiceName" value="svc_)" +
                      v.name + R"("/>)" + v.properties;
            // A variant without its own Text property gets the caption Text plus its name, for
            // example "Text north", which the tests compare with captions and accessible names.
            if (v.properties.find(R"(name="Text")") == std::string::npos)
                config += R"(<property name="Text" value="Text )" + v.name + R"("/>)";
            config += "</group>";
            // Every variant gets an enabled service entry. Only a variant with a non-empty size
            // gets a description answer.
            services_.services["svc_" + v.name] = {"true", url};
            if (!v.size.empty())
                services_.descriptions["svc_" + v.name] =
                    test::Answer(Online(5, v.name + "-5.enc", "released", v.size));
        }
        // Loads the configuration in the requested language, then stores credentials. Login must
        // report kLoginOk.
        Load(config, language);
        Data().SetCompanyId("ACME");
        Data().SetUserName("jo");
        Data().SetPassword("pw");
        ASSERT_EQ(Control().Login(), CWendraControl::kLoginOk);
    }

    // As the main frame shows a page for the first time; waits for the fetch.
    void ShowPage() {
        // Assigning a new page destroys the previous one, if any.
        page_ = std::make_unique<CFormVariants>(&view_);
        // A fixed size before showing, so the positions the assertions inspect come from a 580 by
        // 395 page.
        page_->resize(580, 395);
        page_->show();
        ASSERT_TRUE(page_->OnFirstShow());
        // OnShow's result tells whether the page stays. OneVariantSkipsThePage expects false when
        // there is nothing to choose.
        shownAtFirst_ = page_->OnShow();
        // Refresh starts the fetch. The wait below lasts at most 20 seconds, until IsBusy clears.
        page_->Refresh();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->IsBusy(); }, 20000));
        QCoreApplication::processEvents();  // the layout of the new rows
    }

    // Each row as kind (c check box, r radio button, t text), visible and checked.
    std::string Rows() {
        std::string rows;
        // Walks the rows from index 0 until GetRowControl returns null, giving one word per row
        // the page built.
        for (int i = 0; QWidget* control = page_->GetRowControl(i); ++i) {
            const auto* button = qobject_cast<QAbstractButton*>(control);
            if (!rows.empty()) rows += ' ';
            rows += qobject_cast<QRadioButton*>(control) ? 'r'
                    : qobject_cast<QCheckBox*>(control)  ? 'c'
                                                         : 't';
            // Visibility is checked relative to the page, so it reflects the row's own state
            // whether or not the page is on screen.
            rows += control->isVisibleTo(page_.get()) ? '+' : '-';
            // For example, a visible checked check box gives c+x and a visible required label
            // gives t+. because a label is no button.
            rows += button == nullptr ? '.' : button->isChecked() ? 'x' : 'o';
        }
        return rows;
    }

    Names Selected() {
        Names names;
        // Reads what the data would hand the download: the stored selection, or its default. A
        // single empty name means no selection is stored.
        Data().GetSelectedVariantsOrDefault(names);
        return names;
    }

    QAbstractButton* Button(int row) { return qobject_cast<QAbstractButton*>(page_->GetRowControl(row)); }

    void Click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        // Clicks at mid-height, 8 pixels in from the left edge, which stays inside the widget even
        // when it is narrow.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
    }

    test::NoProxySettings noProxy_;
    test::MakerServices services_;
    std::unique_ptr<CFormVariants> page_;
    bool shownAtFirst_ = false;
};

// Property snippets placed inside a variant's group, except kSingle, which the tests pass among
// the global properties.
const char* const kRequired = R"(<property name="required" value="true"/>)";
const char* const kHidden = R"(<property name="visible" value="false"/>)";
const char* const kNotSelected = R"(<property name="selected" value="no"/>)";
const char* const kSingle = R"(<property name="Download.Variants.Mode" value="single"/>)";

TEST_F(FormVariantsTest, StartStatesFollowTheConfiguration) {
    // The default property picks a variant by its caption, so "Text west" checks west even though
    // all three are marked not selected. A hidden required variant keeps a check box that is
    // checked but not visible. In single mode it stays selected beside the radio choice. A variant
    // whose service has no description gets no row and no selection.
    const struct {
        const char* name;
        std::string mode;
        std::vector<Variant> variants;
        std::string rows;
        Names selected;
    } cases[] = {
        {"multiple, all selected",
         "",
         {{"north", "1500000", ""}, {"south", "2500000", ""}, {"west", "1000000", ""}},
         "c+x c+x c+x",
         {"north", "south", "west"}},
        {"multiple, not selected but the default",
         R"(<property name="Download.Variants.Default" value="Text west"/>)",
         {{"north", "1500000", kNotSelected},
          {"south", "2500000", kNotSelected},
          {"west", "1000000", kNotSelected}},
         "c+o c+o c+x",
         {"west"}},
        {"required visible is text, required hidden keeps its row",
         "",
         {{"north", "1500000", kRequired},
          {"south", "2500000", std::string(kRequired) + kHidden},
          {"west", "1000000", kNotSelected}},
         "t+. c-x c+o",
         {"north", "south"}},
        {"single: the default and the required",
         std::string(kSingle) + R"(<property name="Download.Variants.Default" value="Text south"/>)",
         {{"north", "1500000", ""},
          {"south", "2500000", ""},
          {"west", "1000000", std::string(kRequired) + kHidden}},
         "r+o r+x r-x",
         {"south", "west"}},
        {"optional without updates is left out",
         "",
         {{"north", "1500000", ""}, {"south", "", ""}, {"west", "1000000", ""}},
         "c+x c+x",
         {"north", "west"}},
    };
    // Each case starts without a page, so Serve and ShowPage build everything again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_.reset();
        Serve(c.variants, c.mode);
        ShowPage();
        // With several contents on offer, the page stays both on its first show and on a later
        // OnShow.
        EXPECT_TRUE(shownAtFirst_);
        EXPECT_TRUE(page_->OnShow());
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Selected(), c.selected);
        // A visible required content is a label, not a button, so its caption is read from the
        // QLabel.
        EXPECT_EQ(
            Button(0) != nullptr ? Button(0)->text() : qobject_cast<QLabel*>(page_->GetRowControl(0))->text(),
            QString("Text ") + QString::fromStdString(c.variants[0].name));
    }
    // A hidden row keeps its place: the row after it is two steps below the one before.
    Serve({{"north", "1", kRequired}, {"south", "2", std::string(kRequired) + kHidden}, {"west", "3", ""}});
    ShowPage();
    // Offsets are measured from row 0. If row 1 sits 24 pixels below it, row 2 must sit at 48,
    // even though row 1 is hidden.
    const int first = page_->GetRowControl(0)->y();
    EXPECT_GE(page_->GetRowControl(1)->y() - first, CFormVariants::kRowStep);
    EXPECT_EQ(page_->GetRowControl(2)->y() - first, 2 * (page_->GetRowControl(1)->y() - first));
    // The total follows the last row.
    const QPoint total = page_->GetTotalLabel()->mapTo(page_.get(), QPoint(0, 0));
    const QPoint last =
        page_->GetRowControl(2)->mapTo(page_.get(), QPoint(0, page_->GetRowControl(2)->height()));
    // The total's top lies at or below the last row's bottom, and less than one row step below it.
    EXPECT_GE(total.y(), last.y());
    EXPECT_LT(total.y(), last.y() + CFormVariants::kRowStep);
}

// The user's clicks reach the data's selection, the total and the notice at once.
TEST_F(FormVariantsTest, ClicksChangeTheSelectionTotalAndNotice) {
    Serve({{"north", "1500000", ""}, {"south", "2500000", ""}, {"west", "1000000", kRequired}},
          R"(<property name="Variants.Message.Caption.Text.Key" value="14816"/>
             <property name="Variants.Message.Text" value="Together: %ALLDOWNLOADSIZE%\nThat is all."/>)");
    ShowPage();
    // West is required and the other two start checked: 1.5 + 2.5 + 1 MB = 5 MB. The sizes count a
    // megabyte as 1,000,000 bytes.
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Total Size: 5 MB"));
    EXPECT_TRUE(page_->GetNoticeBox()->isVisibleTo(page_.get()));
    EXPECT_EQ(page_->GetNoticeBox()->title(), QString("Note"));
    // The notice's %ALLDOWNLOADSIZE% placeholder shows the same figure as the total label.
    EXPECT_EQ(page_->GetNoticeLabel()->text(), QString("Together: 5 MB\nThat is all."));

    // Unchecking south leaves north and the required west: 1.5 + 1 = 2.5 MB, in the total and in
    // the notice alike.
    Click(Button(1));
    EXPECT_FALSE(Button(1)->isChecked());
    EXPECT_EQ(Selected(), (Names{"north", "west"}));
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Total Size: 2.5 MB"));
    EXPECT_EQ(page_->GetNoticeLabel()->text(), QString("Together: 2.5 MB\nThat is all."));
    Click(Button(0));
    EXPECT_EQ(Selected(), (Names{"west"}));
    // Space on the check box toggles it as a click does, giving south and west: 2.5 + 1 = 3.5 MB.
    QTest::keyClick(Button(1), Qt::Key_Space);
    // The selection lists variants in their configured order, not in the order they were checked.
    EXPECT_EQ(Selected(), (Names{"south", "west"}));
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Total Size: 3.5 MB"));
}

TEST_F(FormVariantsTest, SingleModeKeepsOneOptionalChoice) {
    Serve({{"north", "1500000", ""},
           {"south", "2500000", ""},
           {"west", "1000000", std::string(kRequired) + kHidden}},
          std::string(kSingle) + R"(<property name="Download.Variants.Default" value="Text north"/>)");
    ShowPage();
    // The default checks north. West is required and hidden, so its row is checked but not
    // visible.
    EXPECT_EQ(Rows(), "r+x r+o r-x");
    // Choosing south moves the radio selection off north, and the total becomes 2.5 + 1 = 3.5 MB.
    Click(Button(1));
    EXPECT_EQ(Rows(), "r+o r+x r-x");
    EXPECT_EQ(Selected(), (Names{"south", "west"}));
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Total Size: 3.5 MB"));
}

TEST_F(FormVariantsTest, NoNoticeWithoutItsText) {
    // A caption key without Variants.Message.Text is not enough for the notice box. The total
    // label is still shown.
    Serve({{"north", "1", ""}, {"south", "2", ""}},
          R"(<property name="Variants.Message.Caption.Text.Key" value="14816"/>)");
    ShowPage();
    EXPECT_FALSE(page_->GetNoticeBox()->isVisibleTo(page_.get()));
    EXPECT_TRUE(page_->GetTotalLabel()->isVisibleTo(page_.get()));
}

// At least one optional content: OK stays disabled, or asks its question first.
TEST_F(FormVariantsTest, MinOneOptional) {
    // Each case sets whether the min-one-optional question is enabled. With it off, OK is disabled
    // whenever no optional content is checked. With it on, OK stays enabled and asks only when
    // required contents exist but no optional one is checked.
    const struct {
        const char* name;
        const char* message;
        std::vector<Variant> variants;
        bool enabled;
        bool asks;
    } cases[] = {
        {"two required, no message",
         "false",
         {{"north", "1", kRequired}, {"south", "2", kRequired}, {"west", "3", kNotSelected}},
         false,
         false},
        {"two required, message",
         "true",
         {{"north", "1", kRequired}, {"south", "2", kRequired}, {"west", "3", kNotSelected}},
         true,
         true},
        {"nothing required nor checked, no message",
         "false",
         {{"north", "1", kNotSelected}, {"south", "2", kNotSelected}},
         false,
         false},
        // The data counts an empty selection as one: more than no required one.
        {"nothing required nor checked, message",
         "true",
         {{"north", "1", kNotSelected}, {"south", "2", kNotSelected}},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_.reset();
        // Boxes from an earlier case are cleared, so the count below covers this case only.
        frontEnd_.boxes.clear();
        Serve(c.variants, std::string(R"(<property name="Variants.MinOneOptional" value="true"/>
            <property name="Variants.MinOneOptional.Message.Text.Key" value="14934"/>
            <property name="Variants.MinOneOptional.Message" value=")") +
                              c.message + R"("/>)");
        ShowPage();
        // The spy starts after ShowPage, so only switches caused by the OK clicks are counted.
        QSignalSpy switched(page_.get(), &CFormPage::SwitchPageRequested);
        EXPECT_EQ(page_->GetOkButton()->isEnabled(), c.enabled);
        frontEnd_.answer = MessageBoxAnswer::No;
        // A click on a disabled button does nothing, so the disabled cases see neither a box nor a
        // switch.
        Click(page_->GetOkButton());
        ASSERT_EQ(frontEnd_.boxes.size(), c.asks ? 1U : 0U);
        if (c.asks) {
            EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::YesNo | MessageBoxType::IconExclamation);
            EXPECT_EQ(frontEnd_.boxes[0].text,
                      "No data was selected for one brand. Are you sure you want to continue without data?");
            EXPECT_EQ(switched.count(), 0);  // "no" keeps the page
            // A second click, answered Yes this time, lets the page move on.
            frontEnd_.answer = MessageBoxAnswer::Yes;
            Click(page_->GetOkButton());
        }
        ASSERT_EQ(switched.count(), c.enabled ? 1 : 0);
        if (c.enabled) {
            // The signal's argument false is the forward direction. BackAndQuit sees true for
            // back.
            EXPECT_EQ(switched.at(0).at(0).toBool(), false);
        }
    }
}

TEST_F(FormVariantsTest, CheckingAnOptionalContentEnablesOk) {
    Serve({{"north", "1", kRequired}, {"south", "2", kRequired}, {"west", "3", kNotSelected}},
          R"(<property name="Variants.MinOneOptional" value="true"/>)");
    ShowPage();
    ASSERT_FALSE(page_->GetOkButton()->isEnabled());
    // Checking the optional west satisfies the rule, so OK becomes enabled and moves on without
    // asking. Unchecking west disables OK again.
    Click(Button(2));
    EXPECT_TRUE(page_->GetOkButton()->isEnabled());
    QSignalSpy switched(page_.get(), &CFormPage::SwitchPageRequested);
    Click(page_->GetOkButton());
    EXPECT_EQ(switched.count(), 1);
    EXPECT_TRUE(frontEnd_.boxes.empty());
    Click(Button(2));
    EXPECT_FALSE(page_->GetOkButton()->isEnabled());
}

// With one content or less on offer the page is skipped both ways.
TEST_F(FormVariantsTest, OneVariantSkipsThePage) {
    // One configured: nothing is even fetched.
    Serve({{"north", "1", ""}});
    ShowPage();
    EXPECT_FALSE(shownAtFirst_);
    EXPECT_FALSE(page_->OnShow());
    EXPECT_TRUE(services_.UpdateRequests().empty());

    // Two configured, one offered: the page moves on by itself once it knows.
    page_.reset();
    Serve({{"north", "1", ""}, {"south", "", ""}});
    // Built by hand rather than through ShowPage, so the spy exists before OnFirstShow and no
    // Refresh is called. The switch has to come from the page itself.
    page_ = std::make_unique<CFormVariants>(&view_);
    page_->show();
    QSignalSpy switched(page_.get(), &CFormPage::SwitchPageRequested);
    ASSERT_TRUE(page_->OnFirstShow());
    EXPECT_TRUE(page_->OnShow());  // busy until it knows
    ASSERT_TRUE(QTest::qWaitFor([&] { return switched.count() == 1; }, 20000));
    EXPECT_EQ(switched.at(0).at(0).toBool(), false);
    // Once the fetch shows that only north is offered, a later OnShow skips the page as well.
    EXPECT_FALSE(page_->OnShow());
    EXPECT_EQ(Selected(), (Names{""}));  // not stored: the download takes the default

    // A required content without updates: no choice, no selection.
    page_.reset();
    Serve({{"north", "1", ""}, {"south", "", kRequired}, {"west", "2", ""}});
    ShowPage();
    EXPECT_FALSE(page_->OnShow());
    // No row is built at all, not even for north and west, which both have sizes.
    EXPECT_EQ(page_->GetRowControl(0), nullptr);
    EXPECT_EQ(Selected(), (Names{""}));
}

// The fetch runs off the window thread; meanwhile the page is busy and cannot be left.
TEST_F(FormVariantsTest, BusyWhileTheContentsAreFetched) {
    std::promise<void> release;
    // A shared_future can be copied into the reply lambda while the test keeps the promise.
    std::shared_future<void> released = release.get_future().share();
    Serve({{"north", "1500000", ""}, {"south", "2500000", ""}});
    // Set once the fetch's request has arrived, which is after the fetch's thread set up its cancel.
    std::promise<void> arrived;
    std::shared_future<void> hasArrived = arrived.get_future().share();
    std::once_flag first;
    // Every ticket reply blocks until release is set, for at most 20 seconds. This keeps the fetch
    // busy while the test inspects the page.
    services_.ticketReply = [released, &arrived, &first](const test::SeenTicketRequest& seen) {
        // A promise can be set only once, so only the first request sets arrived and later
        // requests pass by.
        std::call_once(first, [&arrived] { arrived.set_value(); });
        released.wait_for(std::chrono::seconds(20));
        // The ticket name repeats the requested service, for example T-svc_north.
        return test::TicketReply::Positive("T-" + seen.Attribute("/ticket-request/@service"));
    };
    page_ = std::make_unique<CFormVariants>(&view_);
    page_->show();
    ASSERT_TRUE(page_->OnFirstShow());
    EXPECT_TRUE(page_->OnShow());
    page_->Refresh();
    QTest::qWait(50);  // the window thread stays free
    EXPECT_TRUE(page_->IsBusy());
    EXPECT_FALSE(page_->GetOkButton()->isEnabled());
    EXPECT_FALSE(page_->GetBackButton()->isEnabled());
    EXPECT_FALSE(page_->GetQuitButton()->isEnabled());
    EXPECT_EQ(page_->cursor().shape(), Qt::BusyCursor);
    // No rows exist before the fetch ends.
    EXPECT_EQ(page_->GetRowControl(0), nullptr);

    // A question of the fetch's thread is shown by the window thread while the page waits.
    std::atomic<int> answer{-1};
    // The asker waits until the first ticket request has arrived. It then calls MessageBox from a
    // thread other than the window thread, while the fetch is still under way.
    std::thread asker([this, &answer, hasArrived] {
        hasArrived.wait_for(std::chrono::seconds(20));
        answer = view_.MessageBox(MessageBoxType::OkCancel, "Go on?");
    });
    // qWaitFor keeps processing the window thread's events while it waits, and the question is
    // shown during that time.
    const bool asked = QTest::qWaitFor([this] { return !frontEnd_.boxes.empty(); }, 10000);
    if (!asked) view_.ServeWorkerQuestion();  // lets the asking thread end before the test fails
    asker.join();
    ASSERT_TRUE(asked);
    EXPECT_EQ(frontEnd_.boxes[0].text, "Go on?");
    EXPECT_EQ(answer.load(), MessageBoxAnswer::Ok);

    // Releasing the replies lets the fetch finish. Both contents start checked: 1.5 + 2.5 = 4 MB.
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->IsBusy(); }, 20000));
    EXPECT_TRUE(page_->GetOkButton()->isEnabled());
    EXPECT_TRUE(page_->GetBackButton()->isEnabled());
    EXPECT_EQ(Rows(), "c+x c+x");
    EXPECT_EQ(Selected(), (Names{"north", "south"}));
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Total Size: 4 MB"));
}

TEST_F(FormVariantsTest, BackAndQuit) {
    Serve({{"north", "1", ""}, {"south", "2", ""}});
    ShowPage();
    QSignalSpy switched(page_.get(), &CFormPage::SwitchPageRequested);
    // Back requests a switch with true, the backward direction.
    Click(page_->GetBackButton());
    ASSERT_EQ(switched.count(), 1);
    EXPECT_EQ(switched.at(0).at(0).toBool(), true);
    // Nothing runs: the controller lets the program go and asks the window to close.
    Click(page_->GetQuitButton());
    // closeRequests counts how often the front end was asked to close the window.
    EXPECT_EQ(frontEnd_.closeRequests, 1);
}

TEST_F(FormVariantsTest, TextsTitleAndReadingOrder) {
    Serve(
        {{"north", "1", kRequired}, {"south", "2", ""}, {"west", "3", ""}},
        R"(<property name="Application.Name" value="ORVA Loader"/><property name="Environment" value="QA"/>)",
        "de");
    ShowPage();
    EXPECT_EQ(page_->GetOkButton()->text(), QString("OK"));
    EXPECT_EQ(page_->GetBackButton()->text(), QString("Zurück"));
    EXPECT_EQ(page_->GetQuitButton()->text(), QString("Programm beenden"));
    // North is required and south and west start checked: 1 + 2 + 3 bytes give 6 Byte.
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Gesamtgröße: 6 Byte"));
    std::string title;
    ASSERT_TRUE(page_->GetTitle(title));
    // The title joins the application name and the environment with one space.
    EXPECT_EQ(title, "ORVA Loader QA");
    // Accessible names equal the captions, for a button row and for the required label row alike.
    EXPECT_EQ(Button(1)->accessibleName(), QString("Text south"));
    EXPECT_EQ(page_->GetRowControl(0)->accessibleName(), QString("Text north"));
    // Tab goes through the buttons of the rows, then OK, back and quit.
    EXPECT_EQ(Button(1)->nextInFocusChain(), Button(2));
    EXPECT_EQ(Button(2)->nextInFocusChain(), page_->GetOkButton());
    EXPECT_EQ(page_->GetOkButton()->nextInFocusChain(), page_->GetBackButton());
    EXPECT_EQ(page_->GetBackButton()->nextInFocusChain(), page_->GetQuitButton());

    // Mirrored, a text row stands where the buttons' captions stand, whatever its text's direction.
    auto* fixed = qobject_cast<QLabel*>(page_->GetRowControl(0));
    ASSERT_NE(fixed, nullptr);
    // Left-to-right, the label is aligned left. Mirrored, it is aligned right with AlignAbsolute,
    // which pins the side regardless of its text's own direction.
    EXPECT_TRUE(fixed->alignment() & Qt::AlignLeft);
    page_->setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(fixed->alignment() & Qt::AlignRight);
    EXPECT_TRUE(fixed->alignment() & Qt::AlignAbsolute);
}

// More rows than the page has room for scroll; OK and the total stay in sight.
TEST_F(FormVariantsTest, ManyVariantsScroll) {
    std::vector<Variant> variants;
    // Fourteen variants, v0 to v13, of 1000 bytes each: 14,000 bytes, shown as 14 KB.
    for (int i = 0; i < 14; ++i)
        variants.push_back({std::string("v").append(std::to_string(i)), "1000", ""});
    Serve(variants);
    ShowPage();
    auto* area = page_->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // At the 580 by 395 size from ShowPage the rows do not fit, so the scroll bar appears with a
    // positive range.
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // The total's bottom must lie at or above OK's top, and OK's bottom within the page's height.
    const int totalBottom =
        page_->GetTotalLabel()->mapTo(page_.get(), QPoint(0, page_->GetTotalLabel()->height())).y();
    EXPECT_LE(totalBottom, page_->GetOkButton()->mapTo(page_.get(), QPoint(0, 0)).y());
    EXPECT_LE(page_->GetOkButton()->mapTo(page_.get(), QPoint(0, page_->GetOkButton()->height())).y(),
              page_->height());
    EXPECT_EQ(page_->GetTotalLabel()->text(), QString("Total Size: 14 KB"));
}

// A text longer than the row is shortened on screen, never for a screen reader.
TEST_F(FormVariantsTest, ALongTextIsShortenedWithATooltip) {
    // Two hundred wide glyphs are far more than a 580-pixel row can show.
    const std::string longText(200, 'W');
    Serve({{"north", "1", R"(<property name="Text" value=")" + longText + R"("/>)"}, {"south", "2", ""}});
    ShowPage();
    QAbstractButton* button = Button(0);
    // On screen the caption is shortened. The tooltip and the accessible name keep the whole text.
    EXPECT_LT(button->text().size(), static_cast<qsizetype>(longText.size()));
    EXPECT_EQ(button->toolTip(), QString::fromStdString(longText));
    EXPECT_EQ(button->accessibleName(), QString::fromStdString(longText));
    // The shortened button's right edge stays within the page.
    EXPECT_LE(button->mapTo(page_.get(), QPoint(button->width(), 0)).x(), page_->width());
    // A text that fits gets no tooltip.
    EXPECT_TRUE(Button(1)->toolTip().isEmpty());
}

}  // namespace
}  // namespace wendra::gui

namespace wendra::gui {
namespace {

// Enter on the contents behaves as in a dialog: the focused push button, else OK. The page comes
// after a page whose field had the keyboard, the way the window shows it after a login.
TEST_F(FormVariantsTest, EnterPressesOkOrTheFocusedButtonAfterThePageAppears) {
    // Where the keyboard is before Enter: as the page switch left it, on west's check box, or on
    // the back button.
    enum class Focus { kWhereTheSwitchLeftIt, kACheckBox, kBackButton };
    const struct {
        Focus focus;
        int expectedPage;  // 0 before, 2 after the contents
    } cases[] = {{Focus::kWhereTheSwitchLeftIt, 2}, {Focus::kACheckBox, 2}, {Focus::kBackButton, 0}};
    for (const auto& c : cases) {
        Serve({{"north", "1", kRequired}, {"south", "2", ""}, {"west", "3", ""}});
        // A real main frame with three pages: a plain page holding a line edit, the contents page,
        // and a plain page after it.
        CMainFrame frame(&view_);
        auto* before = new CFormPage(&view_);
        auto* field = new QLineEdit(before);
        auto* variants = new CFormVariants(&view_);
        auto* after = new CFormPage(&view_);
        frame.SetPages(before, variants, after);
        // The first forward switch shows the page before. Its field then takes the keyboard, and
        // the second switch shows the contents and starts their fetch.
        frame.SwitchPage(false);
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        field->setFocus();
        frame.SwitchPage(false);
        ASSERT_EQ(frame.GetActivePage(), variants);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !variants->IsBusy(); }, 20000));
        QCoreApplication::processEvents();

        // West's row is a check box because north, not west, is the required label.
        if (c.focus == Focus::kACheckBox) variants->GetRowControl(2)->setFocus();
        if (c.focus == Focus::kBackButton) variants->GetBackButton()->setFocus();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(variants->isAncestorOf(focus)) << "the keyboard is on the page shown";
        // West's state is recorded before Enter so the check afterwards can compare it.
        const bool westChecked = qobject_cast<QAbstractButton*>(variants->GetRowControl(2))->isChecked();
        QTest::keyClick(focus, Qt::Key_Return);
        QCoreApplication::processEvents();
        // expectedPage indexes this array. Enter on back leads to the page before, and otherwise
        // OK leads to the page after.
        const CFormPage* pages[] = {before, variants, after};
        EXPECT_EQ(frame.GetActivePage(), pages[c.expectedPage]) << static_cast<int>(c.focus);
        EXPECT_EQ(qobject_cast<QAbstractButton*>(variants->GetRowControl(2))->isChecked(), westChecked)
            << "Enter is no click on a check box";
    }
}

}  // namespace
}  // namespace wendra::gui

namespace wendra::gui {
namespace {

// The contents of the built-in deployment, with its notice, fit in every language; Persian mirrored.
TEST_F(FormVariantsTest, NoTextIsCutInAnyLanguage) {
    // Global properties that turn on the min-one-optional rule with its question and the notice.
    // The notice text joins two keyed texts and the size placeholder on two lines.
    const char* const notice = R"(
        <property name="Variants.MinOneOptional" value="true"/>
        <property name="Variants.MinOneOptional.Message" value="true"/>
        <property name="Variants.MinOneOptional.Message.Text.Key" value="14934"/>
        <property name="Variants.Message.Caption.Text.Key" value="14816"/>
        <property name="Variants.Message.Text" value="%#14935%\n%#14813%: %ALLDOWNLOADSIZE%"/>)";
    // Builds a variant's properties from a text key and a Variant.Text value, adding kRequired
    // when asked.
    const auto variant = [](const char* text, bool required) {
        std::string properties =
            std::string(R"(<property name="Text.Key" value="14782"/><property name="Variant.Text" value=")") +
            text + R"("/>)";
        if (required) properties += kRequired;
        return properties;
    };
    const std::vector<std::string> codes = test::AllLanguageCodes();
    // The loop expects exactly 29 language codes.
    ASSERT_EQ(codes.size(), 29u);
    // Each language uses the same three contents, all checked at the start: 6,670,000 + 12,000 +
    // 13,000 = 6,695,000 bytes, shown as 6.7 MB.
    for (const std::string& code : codes) {
        Serve({{"catalogue", "6670000", variant("ORVA Catalogue", true)},
               {"brand-north", "12000", variant("Brand North", false)},
               {"brand-south", "13000", variant("Brand South", false)}},
              notice, test::Lower(code));
        page_.reset();
        page_ = std::make_unique<CFormVariants>(&view_);
        // Only the code IR is laid out right to left. The language itself is passed lower-cased.
        page_->setLayoutDirection(code == "IR" ? Qt::RightToLeft : Qt::LeftToRight);
        // Sized as the main frame's client area and kept off screen, yet still laid out when
        // shown.
        page_->resize(CMainFrame::kClientWidth, CMainFrame::kClientHeight);
        page_->setAttribute(Qt::WA_DontShowOnScreen);
        page_->show();
        ASSERT_TRUE(page_->OnFirstShow());
        page_->OnShow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->IsBusy(); }, 20000));
        // Refresh once the fetch is done, then activate the layout and process events so the
        // geometry is final before texts are checked for cuts.
        page_->Refresh();
        page_->layout()->activate();
        QCoreApplication::processEvents();
        ASSERT_TRUE(page_->GetNoticeBox()->isVisible()) << code;
        // CutTexts returns an empty string when no text on the page is cut.
        EXPECT_EQ(test::CutTexts(page_.get()), "") << code;
        if (code == "IR") {
            // The notice's total line and the total below read "6.7 MB", not "MB 6.7".
            const QStringList lines = page_->GetNoticeLabel()->text().split('\n');
            // Two lines: the first keyed text, then the total line.
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(test::FiguresReadLeftToRightInMirroredLine(lines[1], page_->GetNoticeLabel()->font()))
                << lines[1].toStdString();
            EXPECT_TRUE(test::FiguresReadLeftToRightInMirroredLine(page_->GetTotalLabel()->text(),
                                                                   page_->GetTotalLabel()->font()));
        }
        // The page's minimum height must fit in the client height, so the frame never needs to
        // grow for any language.
        EXPECT_LE(page_->minimumSizeHint().height(), CMainFrame::kClientHeight) << code;
    }
}

}  // namespace
}  // namespace wendra::gui
