#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/OwnDisplay.h"

// The whole window on a real X server: its own Xvfb unless a display is given; listing the tests
// needs no display at all.
int main(int argc, char** argv) {
    if (const auto failed = wendra::test::RunOnOwnDisplay(argc, argv)) return *failed;
    setenv("QT_QPA_PLATFORM", wendra::test::OnlyListsTests(argc, argv) ? "offscreen" : "xcb", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
