#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/OwnDisplay.h"

// The window's embedded browser on a real X server: its own Xvfb unless a display is given.
int main(int argc, char** argv) {
    if (const auto failed = wendra::test::RunOnOwnDisplay(argc, argv)) return *failed;
    setenv("QT_QPA_PLATFORM", wendra::test::OnlyListsTests(argc, argv) ? "offscreen" : "xcb", 1);
    // The engine's own informational lines would bury the test's output.
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
