#pragma once

#include <atomic>
#include <iosfwd>
#include <string>

#include "core/IViewFrontEnd.h"

namespace wendra::cli {

// The view's front end on a terminal. Messages with the error or exclamation icon go to the error
// stream, others to the output stream, as "caption: text". A question is answered from the input
// when it is interactive, else with its default button.
class CConsoleFrontEnd : public IViewFrontEnd {
public:
    CConsoleFrontEnd(std::istream& in, std::ostream& out, std::ostream& err, bool interactive);

    int ShowMessageBox(int type, const std::string& text, const std::string& caption) override;
    bool ShowHtmlDialog(const CHtmlDialogRequest& request) override;
    bool PostUpdate(int code) override;
    bool CloseApplication() override;

    // True once after one or more PostUpdate calls.
    bool TakeUpdatePending() { return updatePending_.exchange(false); }
    bool IsCloseRequested() const { return closeRequested_.load(); }

private:
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    bool interactive_;
    std::atomic<bool> updatePending_{false};
    std::atomic<bool> closeRequested_{false};
};

}  // namespace wendra::cli
