// The progress bar's own drawing, read back from its pixels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPixmap>

#include "gui/MyProgressCtrl.h"

namespace wendra::gui {
namespace {

const QColor kFrame(10, 20, 30);
const QColor kBackground(250, 240, 230);
const QColor kBar(0, 200, 0);
const QColor kGradient(200, 0, 0);

class MyProgressCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar_.resize(204, 20);
        bar_.SetFrameColour(kFrame);
        bar_.SetBackgroundColour(kBackground);
        bar_.SetBarColour(kBar);
        bar_.SetGradientColour(kGradient);
    }
    QImage Grab() { return bar_.grab().toImage(); }
    // Inner area: 2 pixels in from every side (frame line, background line).
    static constexpr int kInnerLeft = 2;
    static constexpr int kInnerWidth = 200;

    CMyProgressCtrl bar_;
};

// Near enough: a gradient's ends are interpolated a little inwards.
void ExpectNear(const QColor& actual, const QColor& expected, int tolerance, const char* where) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << where;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << where;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << where;
}

TEST_F(MyProgressCtrlTest, FramesAndFillsTheDonePartWithAGradient) {
    bar_.setValue(50);
    const QImage image = Grab();
    ASSERT_EQ(image.width(), 204);
    // Outer frame on all four sides, then a line of background.
    for (const QPoint p : {QPoint(0, 0), QPoint(203, 10), QPoint(100, 0), QPoint(100, 19), QPoint(0, 19)})
        EXPECT_EQ(image.pixelColor(p), kFrame) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(1, 1), QPoint(202, 10), QPoint(100, 1), QPoint(100, 18)})
        EXPECT_EQ(image.pixelColor(p), kBackground) << p.x() << "," << p.y();
    // Half of 200 inner pixels: the gradient runs from its colour at the left to the bar colour.
    ExpectNear(image.pixelColor(kInnerLeft, 10), kGradient, 6, "left end");
    ExpectNear(image.pixelColor(kInnerLeft + 99, 10), kBar, 6, "right end");
    const QColor middle = image.pixelColor(kInnerLeft + 50, 10);
    EXPECT_GT(middle.red(), 60);
    EXPECT_GT(middle.green(), 60);
    EXPECT_EQ(image.pixelColor(kInnerLeft + 100, 10), kBackground);
    EXPECT_EQ(image.pixelColor(kInnerLeft + kInnerWidth - 1, 10), kBackground);
}

TEST_F(MyProgressCtrlTest, DonePartFollowsTheValue) {
    const struct {
        int value;
        int filled;  // inner pixels
    } cases[] = {{0, 0}, {1, 2}, {40, 80}, {70, 140}, {100, 200}};
    for (const auto& c : cases) {
        bar_.setValue(c.value);
        const QImage image = Grab();
        if (c.filled > 0) {
            EXPECT_NE(image.pixelColor(kInnerLeft + c.filled - 1, 10), kBackground) << c.value;
        }
        if (c.filled < kInnerWidth) {
            EXPECT_EQ(image.pixelColor(kInnerLeft + c.filled, 10), kBackground) << c.value;
        }
        EXPECT_EQ(image.pixelColor(kInnerLeft + c.filled, 10), kBackground) << c.value;
    }
}

TEST_F(MyProgressCtrlTest, MirroredRightToLeft) {
    bar_.setLayoutDirection(Qt::RightToLeft);
    bar_.setValue(25);
    const QImage image = Grab();
    ExpectNear(image.pixelColor(kInnerLeft + kInnerWidth - 1, 10), kGradient, 6,
               "gradient begins at the right");
    EXPECT_EQ(image.pixelColor(kInnerLeft, 10), kBackground);
}

TEST_F(MyProgressCtrlTest, MarqueeBlockStepsAcrossAtEachRepaint) {
    bar_.setValue(60);
    bar_.SetMarquee(true);
    EXPECT_EQ(bar_.minimum(), 0);
    EXPECT_EQ(bar_.maximum(), CMyProgressCtrl::kMarqueeSteps);
    EXPECT_EQ(bar_.value(), 0);
    // One block is a twentieth of the inner width: 10 pixels. Phase 0 draws it left of the bar.
    auto blockAt = [](const QImage& image) {
        int first = -1;
        for (int x = kInnerLeft; x < kInnerLeft + kInnerWidth; ++x) {
            if (image.pixelColor(x, 10) == kBar) {
                first = x - kInnerLeft;
                break;
            }
        }
        return first;
    };
    EXPECT_EQ(blockAt(Grab()), -1);  // phase 0: not yet in
    EXPECT_EQ(blockAt(Grab()), 0);   // phase 1: at the left edge
    EXPECT_EQ(blockAt(Grab()), 10);  // one block width on
    const QImage fourth = Grab();
    EXPECT_EQ(blockAt(fourth), 20);
    EXPECT_EQ(fourth.pixelColor(kInnerLeft + 29, 10), kBar);
    EXPECT_EQ(fourth.pixelColor(kInnerLeft + 30, 10), kBackground);
    EXPECT_EQ(fourth.pixelColor(kInnerLeft + 19, 10), kBackground);
    // The frame stays.
    EXPECT_EQ(fourth.pixelColor(0, 0), kFrame);
    // 22 phases in all: after the last one it comes round to the start.
    for (int i = 4; i < 22; ++i)
        Grab();
    EXPECT_EQ(blockAt(Grab()), -1);
    EXPECT_EQ(blockAt(Grab()), 0);

    bar_.SetMarquee(false);
    EXPECT_EQ(bar_.maximum(), 100);
    bar_.setValue(50);
    ExpectNear(Grab().pixelColor(kInnerLeft, 10), kGradient, 6, "back to the value");
}

TEST_F(MyProgressCtrlTest, MarqueeRepaintsByItself) {
    bar_.SetMarquee(true);
    bar_.show();
    const int before = bar_.GetMarqueePhase();
    // A timer drives the repaints; within a second the phase must have moved.
    const auto deadline = QDeadlineTimer(1000);
    while (bar_.GetMarqueePhase() == before && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(bar_.GetMarqueePhase(), before);
    bar_.hide();
}

// The marquee runs for minutes while the worker decrypts and verifies: it repaints at a screen's
// pace, not at every 5 ms tick.
TEST_F(MyProgressCtrlTest, MarqueeRepaintsNoFasterThanAScreenFrame) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    bar_.show();
    QCoreApplication::processEvents();
    bar_.installEventFilter(&counter);
    bar_.SetMarquee(true);
    constexpr int kWatchMs = 480;
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < kWatchMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 elapsed = watch.elapsed();
    bar_.SetMarquee(false);
    bar_.removeEventFilter(&counter);
    bar_.hide();
    EXPECT_GE(counter.paints, 3) << "the block still moves";
    EXPECT_LE(counter.paints, elapsed / 16 + 3) << "in " << elapsed << " ms";
}

TEST_F(MyProgressCtrlTest, StartsWithTheConfiguredDefaultsAndTellsItsValue) {
    CMyProgressCtrl fresh;
    EXPECT_EQ(fresh.GetFrameColour(), QColor(213, 223, 229));
    EXPECT_EQ(fresh.GetBarColour(), QColor(103, 184, 237));
    EXPECT_EQ(fresh.GetGradientColour(), QColor(33, 123, 184));
    EXPECT_EQ(fresh.GetBackgroundColour(), QColor(255, 255, 255));
    EXPECT_TRUE(fresh.IsOwnDrawing());
    EXPECT_FALSE(fresh.isTextVisible());
}

}  // namespace
}  // namespace wendra::gui
