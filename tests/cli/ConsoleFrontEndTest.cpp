#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "cli/ConsoleFrontEnd.h"
#include "core/IApplicationViewForControl.h"

namespace wendra::cli {
namespace {

namespace T = MessageBoxType;
namespace A = MessageBoxAnswer;

TEST(ConsoleFrontEnd, MessageBoxes) {
    const struct {
        const char* name;
        int type;
        bool interactive;
        const char* input;
        int answer;
        const char* out;
        const char* err;
    } cases[] = {
        {"error", T::Ok | T::IconError, false, "", A::Ok, "", "Cap: text\n"},
        {"error, interactive: nothing to ask", T::IconError, true, "n\n", A::Ok, "", "Cap: text\n"},
        {"information", T::Ok | T::IconInformation, false, "", A::Ok, "Cap: text\n", ""},
        {"plain", T::Ok, false, "", A::Ok, "Cap: text\n", ""},
        {"warning, OK/Cancel, not interactive", T::OkCancel | T::IconExclamation, false, "c\n", A::Ok, "",
         "Cap: text [O/c] ok\n"},
        {"Yes/No, not interactive", T::YesNo, false, "n\n", A::Yes, "Cap: text [Y/n] yes\n", ""},
        {"Yes/No, second default, not interactive", T::YesNo | T::DefaultButton2, false, "", A::No,
         "Cap: text [y/N] no\n", ""},
        {"Yes/No, n", T::YesNo, true, "n\n", A::No, "Cap: text [Y/n] ", ""},
        {"Yes/No, YES", T::YesNo, true, "  YES \r\n", A::Yes, "Cap: text [Y/n] ", ""},
        {"Yes/No, empty line takes the default", T::YesNo | T::DefaultButton2, true, "\n", A::No,
         "Cap: text [y/N] ", ""},
        {"Yes/No, asks again", T::YesNo, true, "maybe\nno\n", A::No, "Cap: text [Y/n] [Y/n] ", ""},
        {"Yes/No, input ends", T::YesNo | T::DefaultButton2, true, "maybe", A::No, "Cap: text [y/N] [y/N] \n",
         ""},
        {"Yes/No/Cancel, c", T::YesNoCancel, true, "c\n", A::Cancel, "Cap: text [Y/n/c] ", ""},
        {"Yes/No/Cancel, third default", T::YesNoCancel | T::DefaultButton3, false, "", A::Cancel,
         "Cap: text [y/n/C] cancel\n", ""},
        {"Retry/Cancel, error icon", T::RetryCancel | T::IconError, true, "r\n", A::Retry, "",
         "Cap: text [R/c] "},
        {"Abort/Retry/Ignore", T::AbortRetryIgnore, true, "ignore\n", A::Ignore, "Cap: text [A/r/i] ", ""},
        {"default beyond the buttons", T::YesNo | T::DefaultButton3, false, "", A::Yes,
         "Cap: text [Y/n] yes\n", ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        std::ostringstream err;
        CConsoleFrontEnd frontEnd(in, out, err, c.interactive);
        EXPECT_EQ(frontEnd.ShowMessageBox(c.type, "text", "Cap"), c.answer) << c.name;
        EXPECT_EQ(out.str(), c.out) << c.name;
        EXPECT_EQ(err.str(), c.err) << c.name;
    }
}

TEST(ConsoleFrontEnd, NoCaptionNoPrefix) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CConsoleFrontEnd frontEnd(in, out, err, false);
    frontEnd.ShowMessageBox(T::IconError, "initialization of the data provider failed (1001)", "");
    EXPECT_EQ(err.str(), "initialization of the data provider failed (1001)\n");
}

TEST(ConsoleFrontEnd, HtmlDialogIsNotAvailableYet) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CConsoleFrontEnd frontEnd(in, out, err, true);
    CHtmlDialogRequest request;
    request.url = "http://127.0.0.1:1/forgot";
    request.title = "Forgot password";
    EXPECT_FALSE(frontEnd.ShowHtmlDialog(request));
    EXPECT_NE(err.str().find("Forgot password"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
}

TEST(ConsoleFrontEnd, UpdatesAndCloseAreFlags) {
    std::istringstream in;
    std::ostringstream out;
    CConsoleFrontEnd frontEnd(in, out, out, false);
    EXPECT_FALSE(frontEnd.TakeUpdatePending());
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(frontEnd.PostUpdate(0));
    });
    worker.join();
    EXPECT_TRUE(frontEnd.TakeUpdatePending());
    EXPECT_FALSE(frontEnd.TakeUpdatePending());

    EXPECT_FALSE(frontEnd.IsCloseRequested());
    EXPECT_TRUE(frontEnd.CloseApplication());
    EXPECT_TRUE(frontEnd.IsCloseRequested());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace wendra::cli
