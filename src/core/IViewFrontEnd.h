#pragma once

#include <cstdint>
#include <string>

namespace wendra {

// A colour as 0x00BBGGRR.
using RgbColour = std::uint32_t;

constexpr RgbColour MakeRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<RgbColour>(red) | static_cast<RgbColour>(green) << 8 |
           static_cast<RgbColour>(blue) << 16;
}

// Everything the HTML dialog needs to open the forgot-password page.
struct CHtmlDialogRequest {
    // How the body is posted: 1 as a form, 2 as XML, anything else without a content type.
    static constexpr int kPostForm = 1;
    static constexpr int kPostXml = 2;

    std::string url;
    std::string text;      // kept by the dialog for the page's scripts
    std::string postData;  // 8-bit body; none when empty
    int postMode = kPostForm;
    RgbColour background = 0;
    std::string backCaption;
    std::string title;
};

// What a front end (console, Qt) supplies to the view: the toolkit-specific half of it.
class IViewFrontEnd {
public:
    virtual ~IViewFrontEnd() = default;

    // Modal; answers the id of the pressed button (MessageBoxAnswer), 0 when nothing was shown.
    virtual int ShowMessageBox(int type, const std::string& text, const std::string& caption) = 0;
    // Modal; true after the dialog was shown and closed.
    virtual bool ShowHtmlDialog(const CHtmlDialogRequest& request) = 0;
    // Called on the worker thread: queue a refresh of the visible page on the front end's own thread.
    // Must return at once.
    virtual bool PostUpdate(int code) = 0;
    // Asks the main window to close; true when the request was taken.
    virtual bool CloseApplication() = 0;
};

}  // namespace wendra
