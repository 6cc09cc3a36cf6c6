#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/LogLevel.h"
#include "app/NotificationHandler.h"
#include "app/NotificationTarget.h"
#include "core/IApplicationViewForControl.h"
#include "core/IViewFrontEnd.h"

namespace wendra::test {

// Registered with theNotificationHandler for its lifetime; keeps "LEVEL|text" per notification.
class RecordedNotifications : public CNotificationTarget {
public:
    explicit RecordedNotifications(LogLevel threshold = LogLevel::Trace) {
        SetThreshold(threshold);
        theNotificationHandler.AddTarget(this);
    }
    ~RecordedNotifications() override { theNotificationHandler.RemoveTarget(this); }

    bool Notify(const std::string& text, LogLevel level) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::string(GetLogLevelName(level)) + "|" + text);
        return true;
    }
    std::vector<std::string> Lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A front end that records what the view asks of it.
class RecordingFrontEnd : public IViewFrontEnd {
public:
    struct Box {
        int type;
        std::string text;
        std::string caption;
    };

    int ShowMessageBox(int type, const std::string& text, const std::string& caption) override {
        boxes.push_back({type, text, caption});
        return answer;
    }
    bool ShowHtmlDialog(const CHtmlDialogRequest& request) override {
        dialogs.push_back(request);
        return true;
    }
    bool PostUpdate(int) override { return true; }
    bool CloseApplication() override { return true; }

    int answer = MessageBoxAnswer::Ok;
    std::vector<Box> boxes;
    std::vector<CHtmlDialogRequest> dialogs;
};

}  // namespace wendra::test
