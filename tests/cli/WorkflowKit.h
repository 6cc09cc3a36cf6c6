#pragma once

// A controller that plays the workflow's part without services or files, and a simulated worker
// that goes in step with the console's render loop, for the tests of the console workflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/NotificationHandler.h"
#include "cli/ConsoleFrontEnd.h"
#include "core/IApplicationControlForData.h"
#include "core/IApplicationControlForView.h"
#include "core/IApplicationViewForControl.h"
#include "core/WendraData.h"
#include "core/WendraView.h"
#include "core/WorkPlan.h"
#include "core/WorkflowStates.h"
#include "util/SafeFormat.h"

namespace wendra::cli::test {

class FakeControl : public IApplicationControlForView, public IApplicationControlForData {
public:
    // kAllInstalled: every content is on disk already, the worker only says so at its end.
    enum class Plan { kRunThrough, kHoldInDownload, kFailInVerify, kAllInstalled };

    FakeControl(CWendraData& data, CWendraView& view, CConsoleFrontEnd& frontEnd)
        : data_(data), view_(view), frontEnd_(frontEnd) {}
    ~FakeControl() override { StopWorker(); }

    // What the test sets up.
    std::vector<int> loginCodes{0};  // one per call; the last one repeats
    bool hasDownload = true;
    bool askDiskSpace = false;    // CheckDiskSpace asks the OK/Cancel question
    bool askUnpackSpace = false;  // the worker asks the OK/Cancel question before unpacking
    int forgotCode = 0;
    Plan plan = Plan::kRunThrough;

    // What happened.
    struct LoginRecord {
        std::string company, user, password, proxyUser, proxyPassword;
    };
    std::vector<LoginRecord> logins;
    std::atomic<int> queryExitCalls{0};
    std::atomic<int> pauseCalls{0};
    std::atomic<bool> cleanedUp{false};
    std::atomic<bool> holding{false};   // the worker waits in the download step
    std::atomic<int> unpackAnswer{-1};  // what the worker's question got

    // Lets a held worker go on to the end.
    void Release() { release_.store(true); }

    void SetServiceCancel(const CCancelToken* cancel) override { serviceCancel_ = cancel; }
    const CCancelToken* GetServiceCancel() const override { return serviceCancel_; }
    bool QueryExit() override {
        ++queryExitCalls;
        if (exit_) return true;
        const int state = data_.GetState();
        if (state == State::Finished || state == State::Idle) {
            exit_ = true;
        } else {
            std::string question;
            data_.GetText(14539, question, "*Wollen Sie wirklich abbrechen?");
            exit_ = view_.MessageBox(MessageBoxType::YesNo | MessageBoxType::IconQuestion, question) ==
                    MessageBoxAnswer::Yes;
        }
        if (!exit_) return false;
        StopWorker();
        if (state == State::Running || state == State::Failed) cleanedUp.store(true);
        exit_ = view_.CloseApplication();
        return exit_;
    }
    bool StartDownload() override {
        // A paused worker goes on where it was.
        if (worker_.joinable() && data_.GetState() == State::Paused) return data_.SetState(State::Running);
        if (!data_.SetState(State::Running)) return false;
        plan_ = CWorkPlan::Take(data_);
        worker_ = std::thread([this] { Work(); });
        return true;
    }
    bool PauseDownload() override {
        ++pauseCalls;
        return data_.GetState() == State::Running && data_.SetState(State::Paused);
    }
    bool Exit() override {
        QueryExit();
        return false;
    }
    bool CheckDiskSpace() override {
        if (!askDiskSpace) return true;
        return view_.MessageBox(MessageBoxType::OkCancel | MessageBoxType::IconExclamation,
                                "Not enough space") == MessageBoxAnswer::Ok;
    }
    bool HasDownload() override {
        if (!hasDownload) data_.SetState(State::Finished);
        return hasDownload;
    }
    bool OpenInstallFolder() override { return false; }
    void DeleteSupersededFiles() override {}
    int ForgotPassword() override {
        if (forgotCode == 0) {
            // As the controller does: the page's address comes from the profile first.
            data_.SetPasswordForgottenUrl("http://127.0.0.1:1/forgot");
            view_.ShowHtmlDialog("ticket", "content=%3Cinvocation%2F%3E");
        }
        return forgotCode;
    }
    int Login() override {
        LoginRecord entry;
        data_.GetCompanyId(entry.company);
        data_.GetUserName(entry.user);
        data_.GetPassword(entry.password);
        data_.GetInternetUserName(entry.proxyUser);
        data_.GetInternetPassword(entry.proxyPassword);
        logins.push_back(entry);
        if (entry.company.empty() || entry.user.empty() || entry.password.empty()) return 1;
        const int code = loginCodes[std::min(logins.size(), loginCodes.size()) - 1];
        if (code == 4) data_.SetUseInternetAccess(true);
        return code;
    }
    bool PrepareVariants() override {
        std::vector<std::string> names;
        data_.GetVariants(names);
        for (const std::string& name : names) {
            data_.SelectVariant(name);
            std::string text;
            data_.GetProperty("Variant.Text", text);
            if (!text.empty()) data_.GetCurrentVariantData().SetDisplayText(text + " 5");
        }
        return true;
    }
    bool PrepareSelectedVariants() override {
        std::vector<std::string> names;
        data_.GetSelectedVariantsOrDefault(names);
        data_.SelectVariant(names.front());
        return true;
    }

private:
    const CCancelToken* serviceCancel_ = nullptr;
    void StopWorker() {
        stop_.store(true);
        if (worker_.joinable()) worker_.join();
    }

    // Shows one change and waits until the loop has drawn it.
    void Show() {
        view_.GetUpdateEvent()->Fire(0);
        if (!frontEnd_.GetUpdateWaiter().WaitUntilIdle(std::chrono::seconds(20)))
            ADD_FAILURE() << "the render loop did not take an update";
    }

    void Announce(int step) {
        const auto text = plan_.stepTexts.find(step);
        if (text != plan_.stepTexts.end() && !text->second.empty())
            theNotificationHandler.Notify(text->second, LogLevel::Step);
    }

    // Works from the plan taken at the start, as the worker does.
    void Work() {
        const std::vector<CVariantWork>& variants = plan_.variants;
        const struct {
            int step;
        } steps[] = {{Step::Download}, {Step::Decrypt}, {Step::Verify}, {Step::Unpack}};
        for (const auto& s : steps) {
            if (plan == Plan::kAllInstalled) break;
            data_.SetWorkingVariant(variants.front().name);
            Announce(s.step);
            data_.SetStep(s.step);
            for (std::size_t i = 0; i < variants.size(); ++i) {
                data_.SetWorkingVariant(variants[i].name);
                if (s.step == Step::Download) {
                    data_.SetVariantDownloadedSize(variants[i].name,
                                                   variants[i].offered ? variants[i].offered->size : 0);
                    data_.SetSpeed(125'000);
                    data_.SetRemainingSeconds(i == 0 ? 3725 : 0);
                } else if (s.step == Step::Unpack) {
                    data_.SetExtractTotal(2'000'000);
                    data_.SetExtractCompleted(500'000);
                    data_.SetExtractPercent(25);
                }
                if (s.step == Step::Unpack && i == 0 && askUnpackSpace) {
                    // Asked from this (the worker's) thread, as the real worker does.
                    unpackAnswer = view_.MessageBoxFromWorker(
                        MessageBoxType::OkCancel | MessageBoxType::IconExclamation,
                        "Not enough space to unpack",
                        [this, until = std::chrono::steady_clock::now() + std::chrono::seconds(10)] {
                            // Bounded: a loop that never shows it fails the test instead of hanging it.
                            return !stop_.load() && std::chrono::steady_clock::now() < until;
                        });
                    if (unpackAnswer.load() != MessageBoxAnswer::Ok) {
                        data_.SetStep(Step::Faulted);
                        data_.SetState(State::Failed);
                        view_.GetUpdateEvent()->Fire(0);
                        return;
                    }
                }
                if (s.step == Step::Verify && plan == Plan::kFailInVerify) {
                    theNotificationHandler.Notify("An error has occurred! (3301)", LogLevel::Error);
                    data_.SetStep(Step::Faulted);
                    data_.SetState(State::Failed);
                    view_.GetUpdateEvent()->Fire(0);
                    return;
                }
                Show();
                if (s.step == Step::Download && plan == Plan::kHoldInDownload) {
                    holding.store(true);
                    while (!stop_.load() && !release_.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    holding.store(false);
                    if (stop_.load()) return;  // stopped: the state stays as it was, as after a cancel
                }
            }
        }
        std::string format;
        data_.GetText(14524, format, "*Download abgeschlossen (%s)");
        theNotificationHandler.Notify(SafeFormat(format, variants.back().installFolder), LogLevel::Step);
        data_.SetStep(Step::Done);
        data_.SetState(State::Finished);
        view_.GetUpdateEvent()->Fire(0);
    }

    CWendraData& data_;
    CWorkPlan plan_;  // taken on the front end's thread before the worker thread starts
    CWendraView& view_;
    CConsoleFrontEnd& frontEnd_;
    bool exit_ = false;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> release_{false};
};

}  // namespace wendra::cli::test
