#pragma once

#include <string>
#include <vector>

#include "frontend/StartArguments.h"

namespace wendra::gui {

// wendra: starts the application the way wendra-cli does, with the window as the view's front
// end, and runs the window's loop. The QApplication must exist.
class CWindowApp {
public:
    CWindowApp(std::vector<std::string> applicationArguments, frontend::CStartArguments::Secrets secrets)
        : args_(std::move(applicationArguments)), secrets_(std::move(secrets)) {}

    // The process exit code: the loop's, or 1 when start-up failed.
    int Run();

    // Whether a window can be shown at all: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
    static bool HasDisplay();
    // Whether a language is written right to left (Persian, "IR").
    static bool IsRightToLeft(const std::string& languageCode);

private:
    std::vector<std::string> args_;
    frontend::CStartArguments::Secrets secrets_;
};

}  // namespace wendra::gui
