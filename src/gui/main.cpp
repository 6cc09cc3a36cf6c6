#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/StartArguments.h"
#include "gui/WindowApp.h"
#include "gui/WindowOptions.h"

int main(int argc, char** argv) {
    using wendra::frontend::CStartArguments;
    using wendra::gui::CWindowApp;
    using wendra::gui::CWindowOptions;

    // First of all: copy the arguments, then hide the passwords among them from other users.
    const std::vector<std::string> args(argv, argv + argc);
    CWindowOptions options;
    std::string error;
    const bool parsed = options.Parse(args, error);
    CStartArguments::Conceal(argc, argv, options.secretSpans);
    CStartArguments::Secrets secrets = CStartArguments::TakeSecretsFromEnvironment();

    if (!parsed) {
        std::cerr << "wendra: " << error << "\nTry 'wendra --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << CWindowOptions::GetUsage();
        return 0;
    }
    // Qt would abort without a display: say what to use instead.
    if (!CWindowApp::HasDisplay()) {
        std::cerr << "wendra: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                     "run wendra-cli in a terminal instead\n";
        return 1;
    }
    QApplication qtApp(argc, argv);
    CWindowApp app(options.applicationArguments, std::move(secrets));
    return app.Run();
}
