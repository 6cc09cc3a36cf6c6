/*
 * Checks how the application's error handler turns a report into one ERROR notification: a caption
 * or translated text, the code in parentheses and, when the text has no %s to take it, the detail
 * quoted in brackets. Each report also stores its code as the last error, and among the codes
 * tried only 1001 opens a message box and answers 2. The fixture wires real data, a view and a
 * recording front end before the handler reports. Other tests cover the base handler, the global
 * slot with its null handler, the 1023-byte exception detail and reports from two threads.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Recorders.h"
#include "app/WendraErrorHandler.h"
#include "base/ErrorHandlerSlot.h"
#include "base/ErrorNull.h"
#include "core/WendraData.h"
#include "core/WendraView.h"
#include "util/TextConversion.h"

namespace wendra {
namespace {

using test::RecordedNotifications;
using test::RecordingFrontEnd;

// The real data (built-in documents, English texts), view and handler, wired as start-up wires them.
class ErrorHandlerTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no case runs against a provider that did not
    // start.
    void SetUp() override {
        ASSERT_TRUE(data_.InitializeProvider());
        data_.SetLanguage("en");
        data_.SetVersionInfo("Wendra", "1.0.0.0", "");
        view_.SetData(&data_);
        view_.SetFrontEnd(&frontEnd_);
        handler_.SetCaption("An error has occurred!");
    }

    CWendraData data_;
    CWendraView view_;
    RecordingFrontEnd frontEnd_;
    // Holds the data and the view; the data learns the handler's codes only after its own
    // SetErrorHandler, as LastErrorCodeReachesTheData shows.
    CWendraErrorHandler handler_{&data_, &view_};
};

TEST_F(ErrorHandlerTest, MessagesPerOperation) {
    const std::runtime_error diskFull("disk full");
    // Captureless lambdas convert to plain function pointers, so one table holds every operation;
    // only the ErrorException case reads the exception passed in. The 3012 text carries a %s, so
    // "1.5 MB" lands inside the text and no bracket follows, while 1002's text has none and gets
    // ["6.1 < 10.0"] appended.
    const struct {
        const char* name;
        int (*report)(CWendraErrorHandler&, const std::exception&);
        int code;
        const char* logged;
        int answer;
    } cases[] = {
        {"Error with the caption",
         [](CWendraErrorHandler& h, const std::exception&) { return h.Error(3016); }, 3016,
         "An error has occurred! (3016)", 0},
        {"ErrorText with own text and detail",
         [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorText(1002, "6.1 < 10.0"); }, 1002,
         "windows version too low (1002) [\"6.1 < 10.0\"]", 0},
        {"ErrorText whose text takes the detail",
         [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorText(3012, "1.5 MB"); }, 3012,
         "Not enough storage space available! 1.5 MB are required! (3012)", 0},
        {"ErrorText whose text wants a detail that is absent",
         [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorText(3012, std::nullopt); }, 3012,
         "Not enough storage space available! %s are required! (3012)", 0},
        {"Error with a translated text",
         [](CWendraErrorHandler& h, const std::exception&) { return h.Error(3018); }, 3018,
         "The specified directory does not exist (3018)", 0},
        {"ErrorNumber", [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorNumber(3013, 2); },
         3013, "An error has occurred! (3013) [\"2\"]", 0},
        {"ErrorNumber beyond 31 bits",
         [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorNumber(3011, 4294967295u); }, 3011,
         "An error has occurred! (3011) [\"4294967295\"]", 0},
        {"ErrorHex", [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorHex(3100, 0x1A); },
         3100, "An error has occurred! (3100) [\"0000001A\"]", 0},
        {"ErrorHex of an HRESULT",
         [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorHex(3403, 0x80004004u); }, 3403,
         "An error has occurred! (3403) [\"80004004\"]", 0},
        {"ErrorException",
         [](CWendraErrorHandler& h, const std::exception& e) { return h.ErrorException(3201, &e); }, 3201,
         "An error has occurred! (3201) [\"disk full\"]", 0},
        {"ErrorException without an exception",
         [](CWendraErrorHandler& h, const std::exception&) { return h.ErrorException(3203, nullptr); }, 3203,
         "An error has occurred! (3203) [\"\"]", 0},
        {"the configuration failure",
         [](CWendraErrorHandler& h, const std::exception&) { return h.Error(1001); }, 1001,
         "initialization of the data provider failed (1001)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The front end keeps its boxes between iterations, so they are cleared for each case to
        // count only its own.
        frontEnd_.boxes.clear();
        // A recorder made inside the loop starts empty and unregisters at the end of the
        // iteration, so the expected single line belongs to this case.
        RecordedNotifications log;
        EXPECT_EQ(c.report(handler_, diskFull), c.answer);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string("ERROR|") + c.logged});
        EXPECT_EQ(handler_.GetLastErrorCode(), static_cast<std::uint32_t>(c.code));
        EXPECT_EQ(data_.GetLastErrorCode(), 0);  // the data was not given the handler here

        // Only the configuration failure is shown, with the error icon and the logged text.
        if (c.code == 1001) {
            // ASSERT leaves the whole test on failure, so boxes[0] is not read from an empty list.
            ASSERT_EQ(frontEnd_.boxes.size(), 1u);
            EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::Ok | MessageBoxType::IconError);
            EXPECT_EQ(frontEnd_.boxes[0].text, c.logged);
        } else {
            EXPECT_TRUE(frontEnd_.boxes.empty());
        }
    }
}

// A caller that waits for 1 stops after 1001 even when the user pressed OK.
TEST_F(ErrorHandlerTest, ConfigurationFailureAnswersTwoWhateverTheBoxAnswers) {
    // The box's answer does not matter for 1001: Ok, Cancel and no answer each still give 2.
    for (int pressed : {MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel, MessageBoxAnswer::None}) {
        frontEnd_.answer = pressed;
        EXPECT_EQ(handler_.Error(1001), 2);
    }
    view_.SetFrontEnd(nullptr);  // no front end: nothing shown, the answer stays
    EXPECT_EQ(handler_.Error(1001), 2);
    CWendraErrorHandler withoutView(&data_, nullptr);
    EXPECT_EQ(withoutView.Error(1001), 2);
}

// The data reads 0 right after SetErrorHandler and then follows the code of the latest report,
// whether from ErrorText or Error.
TEST_F(ErrorHandlerTest, LastErrorCodeReachesTheData) {
    data_.SetErrorHandler(&handler_);
    EXPECT_EQ(data_.GetLastErrorCode(), 0);
    handler_.ErrorText(3005, "timeout");
    EXPECT_EQ(data_.GetLastErrorCode(), 3005);
    handler_.Error(3019);
    EXPECT_EQ(data_.GetLastErrorCode(), 3019);
    // Detaches the handler before teardown: members are destroyed in reverse order of declaration,
    // so handler_ goes before data_.
    data_.SetErrorHandler(nullptr);
}

// A text with conversions it is not meant to carry is formatted safely: only %s takes the
// detail, what has no argument stays literal.
TEST_F(ErrorHandlerTest, ForeignConversionsInTextsStayLiteral) {
    // Worked cases: "%s%s%s%s" with "A" fills only the first %s; "%n only" has no %s, so the
    // detail goes into the bracket; the lone % of "100% %s" stays; with no detail a %s is kept as
    // written.
    const struct {
        const char* caption;
        std::optional<std::string_view> detail;
        const char* logged;
    } cases[] = {
        {"Fehler %s %n %x %p", "X", "Fehler X %n %x %p (3016)"},
        {"%s%s%s%s", "A", "A%s%s%s (3016)"},
        {"%n only", "A", "%n only (3016) [\"A\"]"},
        {"100% %s", "sure", "100% sure (3016)"},
        {"%s", std::nullopt, "%s (3016)"},
        {"", std::nullopt, " (3016)"},  // a caption never set leaves only the code
        {"", "d", " (3016) [\"d\"]"},
    };
    for (const auto& c : cases) {
        handler_.SetCaption(c.caption);
        RecordedNotifications log(LogLevel::Error);
        EXPECT_EQ(handler_.ErrorText(3016, c.detail), 0) << c.caption;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string("ERROR|") + c.logged}) << c.caption;
    }
}

// ExceptionDetail takes the exception's message, empty for nullptr, and keeps at most 1023 bytes
// without splitting a multi-byte UTF-8 sequence.
TEST(ErrorHandlerDetail, ExceptionMessageIsCutAtACharacterBoundary) {
    EXPECT_EQ(CErrorHandler::ExceptionDetail(nullptr), "");
    const std::runtime_error shortOne("short");
    EXPECT_EQ(CErrorHandler::ExceptionDetail(&shortOne), "short");

    // Exactly 1023 bytes are kept whole, while 5000 are cut to the first 1023.
    const std::runtime_error exact(std::string(1023, 'a'));
    EXPECT_EQ(CErrorHandler::ExceptionDetail(&exact).size(), 1023u);
    const std::runtime_error longer(std::string(5000, 'b'));
    EXPECT_EQ(CErrorHandler::ExceptionDetail(&longer), std::string(1023, 'b'));

    // "é" (2 bytes) across the limit: it goes as a whole.
    const std::runtime_error straddling(std::string(1022, 'c') + "\xC3\xA9" + "tail");
    // 1022 single bytes plus a 2-byte sequence make 1024, one past the limit, so the sequence is
    // dropped and 1022 bytes remain.
    const std::string cut = CErrorHandler::ExceptionDetail(&straddling);
    EXPECT_EQ(cut, std::string(1022, 'c'));
    EXPECT_TRUE(IsValidUtf8(cut));
    // A 4-byte character ending exactly at the limit stays.
    const std::runtime_error fits(std::string(1019, 'd') + "\xF0\x9F\x98\x80" + "more");
    // 1019 plus 4 is exactly 1023, so the sequence is kept and only the tail after it is cut.
    EXPECT_EQ(CErrorHandler::ExceptionDetail(&fits), std::string(1019, 'd') + "\xF0\x9F\x98\x80");
}

// The base handler records the code and answers 0 but logs nothing and shows no box.
TEST(ErrorHandlerBase, RecordsTheCodeAndShowsNothing) {
    CErrorHandler handler;
    handler.SetCaption("caption");
    RecordedNotifications log;
    EXPECT_EQ(handler.ErrorNumber(3014, 13), 0);
    EXPECT_EQ(handler.GetLastErrorCode(), 3014u);
    EXPECT_EQ(handler.Error(-1), 0);
    // An int code of -1 is stored as its 32-bit pattern 0xFFFFFFFF.
    EXPECT_EQ(handler.GetLastErrorCode(), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ErrorHandlerSlot, NullHandlerSwallowsUntilOneIsInstalled) {
    RecordedNotifications log;
    // Expects no handler to be installed yet; the test puts the null handler back at its end so
    // this holds for later tests too.
    ASSERT_EQ(theErrorHandler.Get(), &CErrorNull::Instance());
    EXPECT_EQ(theErrorHandler->Error(1001), 0);
    EXPECT_EQ(theErrorHandler->ErrorText(1002, "x"), 0);
    EXPECT_EQ(theErrorHandler->ErrorNumber(3013, 2), 0);
    EXPECT_EQ(theErrorHandler->ErrorHex(3100, 1), 0);
    const std::runtime_error error("e");
    EXPECT_EQ(theErrorHandler->ErrorException(3201, &error), 0);
    EXPECT_EQ(theErrorHandler->GetLastErrorCode(), 0u);
    EXPECT_TRUE(log.Lines().empty());

    // A handler made without data or view still logs one line and answers 2 for 1001 once it is
    // installed in the slot.
    CWendraErrorHandler handler;
    theErrorHandler.Set(&handler);
    EXPECT_EQ(theErrorHandler->Error(1001), 2);
    EXPECT_EQ(log.Lines().size(), 1u);

    // Releasing another handler leaves this one; releasing this one restores the null handler.
    CErrorHandler other;
    // Release changes the slot only when it is given the handler currently installed.
    theErrorHandler.Release(&other);
    EXPECT_EQ(theErrorHandler.Get(), &handler);
    theErrorHandler.Release(&handler);
    EXPECT_EQ(theErrorHandler.Get(), &CErrorNull::Instance());
    theErrorHandler.Set(nullptr);
    EXPECT_EQ(theErrorHandler.Get(), &CErrorNull::Instance());
}

// The worker reports while the front end's thread does: every report is logged whole.
TEST_F(ErrorHandlerTest, ReportsFromTwoThreads) {
    RecordedNotifications log(LogLevel::Error);
    constexpr int kReports = 200;
    // The worker's reports carry a changing number as detail, the main thread's carry none, so
    // each line shows which thread wrote it.
    std::thread worker([&] {
        for (int i = 0; i < kReports; ++i)
            handler_.ErrorNumber(3101, static_cast<std::uint32_t>(i));
    });
    for (int i = 0; i < kReports; ++i)
        handler_.Error(3009);
    worker.join();
    const std::vector<std::string> lines = log.Lines();
    // Two hundred reports from each thread make 400 lines; a line that is neither an exact 3009
    // line nor a 3101 line would mean two reports were mixed.
    ASSERT_EQ(lines.size(), 2u * kReports);
    int fromWorker = 0;
    for (const std::string& line : lines) {
        if (line.starts_with("ERROR|An error has occurred! (3101) [\""))
            ++fromWorker;
        else
            EXPECT_EQ(line, "ERROR|An error has occurred! (3009)");
    }
    EXPECT_EQ(fromWorker, kReports);
    // Which thread reported last is not fixed, so either code is accepted.
    const std::uint32_t last = handler_.GetLastErrorCode();
    EXPECT_TRUE(last == 3101 || last == 3009) << last;
}

}  // namespace
}  // namespace wendra
