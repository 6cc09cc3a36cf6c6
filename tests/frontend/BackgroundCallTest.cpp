// Slow controller calls on a helper thread: a cancel from another thread ends a stalled login
// within about a second, and whatever the call shows appears on the front end's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ControlServicesKit.h"
#include "core/DataFixture.h"
#include "core/IApplicationViewForControl.h"
#include "core/LoginResult.h"
#include "core/WendraControl.h"
#include "core/WendraView.h"
#include "frontend/BackgroundCall.h"

namespace wendra::frontend {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A front end that notes on which thread it was asked to show something, and wakes its loop when
// the view asks for an update.
class ThreadNotingFrontEnd : public IViewFrontEnd {
public:
    int ShowMessageBox(int, const std::string& text, const std::string&) override {
        const std::lock_guard lock(mutex_);
        shownOn.push_back(std::this_thread::get_id());
        texts.push_back(text);
        return MessageBoxAnswer::Ok;
    }
    bool ShowHtmlDialog(const CHtmlDialogRequest& request) override {
        const std::lock_guard lock(mutex_);
        shownOn.push_back(std::this_thread::get_id());
        texts.push_back(request.url);
        return true;
    }
    bool PostUpdate(int) override {
        {
            const std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
        return true;
    }
    bool CloseApplication() override { return false; }

    // The front end's loop: waits for a wake-up (or a short while), then the view's questions.
    // Counts its turns, so a test sees that this thread was free while the call ran.
    int Serve(CWendraView& view, const CBackgroundCall& call, Clock::duration limit) {
        int turns = 0;
        const Clock::time_point end = Clock::now() + limit;
        while (call.IsRunning() && Clock::now() < end) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, 20ms, [this] { return woken_; });
                woken_ = false;
            }
            view.ServeWorkerQuestion();
            ++turns;
        }
        return turns;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::vector<std::thread::id> shownOn;
    std::vector<std::string> texts;
};

class BackgroundCall : public test::DataFixture {
protected:
    void SetUp() override {
        Load(R"(<property name="GetMyProfileURL" value=")" + services_.Url("/getmyprofile") + R"("/>
            <property name="Download.Agent" value="WendraTest"/>
            <property name="Download.ProgVersion" value="2.1"/>
            <property name="Download.ServiceName" value="orva_download"/>
            <property name="PasswordForgotten.ServiceName" value="password_forgotten"/>)");
        Data().SetCompanyId("ACME");
        Data().SetUserName("jo");
        Data().SetPassword("pw");
        control_.SetData(&Data());
        control_.SetView(&view_);
        view_.SetData(&Data());
        view_.SetControl(&control_);
        view_.SetFrontEnd(&frontEnd_);
    }
    void TearDown() override {
        // A call still waiting for the front end stops waiting; then it is joined.
        view_.SetFrontEnd(nullptr);
        call_.Cancel();
        call_.Join();
    }

    test::NoProxySettings noProxy_;
    test::MakerServices services_;
    ThreadNotingFrontEnd frontEnd_;
    CWendraView view_;
    CWendraControl control_;
    CBackgroundCall call_{control_};
};

TEST_F(BackgroundCall, AStalledLoginEndsWithinASecondOfACancelFromAnotherThread) {
    services_.server.On("/getmyprofile", [this](const httplib::Request&, httplib::Response& response) {
        services_.server.Pause(20s);
        response.set_content("late", "text/xml");
    });
    std::atomic<int> doneResult{-1};
    std::atomic<bool> doneOnFrontEndThread{true};
    const std::thread::id frontEndThread = std::this_thread::get_id();
    ASSERT_TRUE(call_.StartLogin([&](int result) {
        doneOnFrontEndThread.store(std::this_thread::get_id() == frontEndThread);
        doneResult.store(result);
    }));
    EXPECT_FALSE(call_.StartLogin()) << "one call at a time";

    Clock::time_point cancelledAt{};
    std::thread canceller([this, &cancelledAt] {
        std::this_thread::sleep_for(400ms);
        cancelledAt = Clock::now();
        call_.Cancel();
    });
    const int turns = frontEnd_.Serve(view_, call_, 10s);
    const Clock::time_point returnedAt = Clock::now();
    canceller.join();

    EXPECT_FALSE(call_.IsRunning());
    EXPECT_LT(returnedAt - cancelledAt, 1600ms);  // libcurl looks in at least once a second
    EXPECT_GE(turns, 5) << "the front end's thread was free while the call ran";
    const std::optional<int> result = call_.Join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, LoginResult::Unreachable);
    EXPECT_EQ(doneResult.load(), *result);
    EXPECT_FALSE(doneOnFrontEndThread.load());
    // The controller is back on the token it had before.
    EXPECT_EQ(control_.GetServiceCancel(), nullptr);
}

TEST_F(BackgroundCall, BoxesAndThePasswordPageOfACallAppearOnTheFrontEndsThread) {
    ASSERT_TRUE(call_.Start([this](IApplicationControlForView& control) {
        if (view_.MessageBox(MessageBoxType::OkCancel, "go on?") != MessageBoxAnswer::Ok) return -1;
        return control.ForgotPassword();
    }));
    frontEnd_.Serve(view_, call_, 20s);
    const std::optional<int> result = call_.Join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, LoginResult::Ok);
    const std::vector<std::string> shown = {"go on?", services_.Url("/forgotpassword")};
    EXPECT_EQ(frontEnd_.texts, shown);
    ASSERT_EQ(frontEnd_.shownOn.size(), 2u);
    for (const std::thread::id thread : frontEnd_.shownOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// Nobody has answered the box yet: the cancel must not wait for the user.
TEST_F(BackgroundCall, ACancelEndsACallWaitingForAnUnansweredBox) {
    ASSERT_TRUE(call_.Start([this](IApplicationControlForView&) {
        return view_.MessageBox(MessageBoxType::OkCancel, "go on?");
    }));
    EXPECT_FALSE(call_.WaitFor(200ms));
    const Clock::time_point cancelledAt = Clock::now();
    call_.Cancel();
    EXPECT_TRUE(call_.WaitFor(1s));
    EXPECT_LT(Clock::now() - cancelledAt, 1s);
    view_.SetFrontEnd(nullptr);  // lets a call that missed the cancel go, so the test ends
    EXPECT_EQ(call_.Join(), MessageBoxAnswer::None);
    EXPECT_TRUE(frontEnd_.texts.empty());
}

}  // namespace
}  // namespace wendra::frontend
