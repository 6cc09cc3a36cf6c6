#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/NotificationArray.h"
#include "core/IApplicationViewForControl.h"
#include "core/IEvent.h"
#include "core/IViewFrontEnd.h"
#include "core/WorkerQuestion.h"

namespace wendra {

class IApplicationControlForView;
class IApplicationDataForView;

// The facade through which the controller and the worker reach the user. The texts, icons and
// buttons are decided here; how a box or the HTML dialog appears is up to the front end.
//
// Everything runs on the front end's thread (the one that attached the front end) except Fire of
// the update event and MessageBoxFromWorker, which the worker calls, and MessageBox and
// ShowHtmlDialog, which a service request on a helper thread may call: from any other thread these
// are handed to the front end's thread, which shows them at its next ServeWorkerQuestion while the
// caller waits (no answer when the front end goes away or the controller's service cancel is set).
// Detaching the front end (SetFrontEnd(nullptr)) waits for a Fire in progress.
class CWendraView : public IApplicationViewForControl {
public:
    static constexpr RgbColour kInitialBackground = MakeRgb(212, 212, 212);
    static constexpr RgbColour kWhite = MakeRgb(255, 255, 255);

    // Holds the view it belongs to.
    class CClassEvent : public IEvent {
    public:
        explicit CClassEvent(CWendraView* view) : view_(view) {}

    protected:
        CWendraView* view_;
    };

    // Asks the front end to refresh the visible page.
    class CEventUpdate : public CClassEvent {
    public:
        using CClassEvent::CClassEvent;
        bool Fire(int code) override;
    };

    CWendraView();
    ~CWendraView() override;
    CWendraView(const CWendraView&) = delete;
    CWendraView& operator=(const CWendraView&) = delete;

    // Start-up wiring; none is owned.
    void SetControl(IApplicationControlForView* control) { control_ = control; }
    IApplicationControlForView* GetControl() const { return control_; }
    void SetData(IApplicationDataForView* data) { data_ = data; }
    IApplicationDataForView* GetData() const { return data_; }
    // nullptr when the front end goes away.
    void SetFrontEnd(IViewFrontEnd* frontEnd);

    RgbColour GetBackgroundColour() const { return background_.load(); }
    void SetBackgroundColour(RgbColour colour) { background_.store(colour); }

    // The in-memory collector start-up registers with the notification handler.
    CNotificationArray& GetNotificationCollector() { return collector_; }

    // IApplicationViewForControl
    int MessageBox(int type, std::string_view text) override;
    int MessageBoxFromWorker(int type, std::string_view text,
                             const std::function<bool()>& keepWaiting) override;
    bool ShowHtmlDialog(std::string_view text, std::string_view postData) override;
    bool CloseApplication() override;
    IEvent* GetUpdateEvent() override;

    // Front end's thread, at each turn of its loop and at each update it was asked for: shows the
    // box the worker or a service request's thread waits on, if any. True when one was shown.
    bool ServeWorkerQuestion();

    // The translated name of a worker step; false with an empty text for any other step.
    bool GetStepName(int step, std::string& text);
    // Tells the user why a login or password request failed (login result code); always true.
    bool ShowLoginError(int code);

private:
    IViewFrontEnd* CurrentFrontEnd() const;
    bool OnFrontEndThread() const;
    // From another thread: the box (or `step`, when given) shown by the front end's thread.
    int AskFrontEndThread(int type, std::string_view text, std::function<int()> step);
    bool PostUpdate(int code);
    // The text or, without data, the fallback.
    std::string GetText(std::uint32_t key, std::string_view fallback);
    // The configured application name, else the product name of the build.
    std::string GetCaption();

    IApplicationControlForView* control_ = nullptr;  // not owned
    IApplicationDataForView* data_ = nullptr;        // not owned
    std::atomic<RgbColour> background_{kInitialBackground};
    CNotificationArray collector_;
    std::mutex eventMutex_;
    std::unique_ptr<CEventUpdate> updateEvent_;
    CWorkerQuestion workerQuestion_;
    mutable std::mutex frontEndMutex_;   // held while Fire talks to the front end
    IViewFrontEnd* frontEnd_ = nullptr;  // not owned
    std::thread::id frontEndThread_;     // the thread that attached it
};

}  // namespace wendra
