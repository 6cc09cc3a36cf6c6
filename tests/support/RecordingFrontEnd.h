#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/IApplicationViewForControl.h"
#include "core/IViewFrontEnd.h"

namespace wendra::test {

// A front end that records what the view asks of it. Update events come from the worker thread,
// so they and the close requests are kept under a lock.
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
    bool PostUpdate(int code) override {
        const std::lock_guard lock(mutex_);
        updates.push_back(code);
        return postResult;
    }
    bool CloseApplication() override {
        const std::lock_guard lock(mutex_);
        ++closeRequests;
        return closeResult;
    }
    std::size_t UpdateCount() {
        const std::lock_guard lock(mutex_);
        return updates.size();
    }

    int answer = MessageBoxAnswer::Ok;
    bool postResult = true;
    bool closeResult = true;
    int closeRequests = 0;
    std::vector<Box> boxes;
    std::vector<CHtmlDialogRequest> dialogs;
    std::mutex mutex_;
    std::vector<int> updates;
};

}  // namespace wendra::test
