#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// The window's tests need one QApplication for the whole run; without a display they draw
// offscreen, which gives the same pixels as a real X server.
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
