#pragma once

#include <QColor>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

namespace wendra::gui {

// A progress bar that draws itself in the configured colours: a frame line, an inner line in the
// background colour, and the done part as a horizontal gradient from the gradient colour (left) to
// the bar colour (right). In marquee mode a block of the bar colour steps across the bar, one
// block width per repaint. Mirrored in a right-to-left layout. The value and the accessible name
// reach a screen reader as any progress bar's do.
class CMyProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    // Steps of the marquee range; the block is 1/kMarqueeSteps of the inner width.
    static constexpr int kMarqueeSteps = 20;
    static constexpr int kMarqueeIntervalMs = 5;
    // What the timer really uses. Each repaint moves the block one width on: 200 a second would
    // blur it and take processor time from the worker; one per screen frame can be followed.
    static constexpr int kMarqueeRepaintMs = std::max(kMarqueeIntervalMs, 16);

    explicit CMyProgressCtrl(QWidget* parent = nullptr);

    void SetFrameColour(const QColor& colour);
    void SetGradientColour(const QColor& colour);
    void SetBarColour(const QColor& colour);
    void SetBackgroundColour(const QColor& colour);
    QColor GetFrameColour() const { return frame_; }
    QColor GetGradientColour() const { return gradient_; }
    QColor GetBarColour() const { return bar_; }
    QColor GetBackgroundColour() const { return background_; }

    // Off: the style draws the bar.
    void SetOwnDrawing(bool own);
    bool IsOwnDrawing() const { return ownDrawing_; }

    // On: range 0 to kMarqueeSteps at position 0, repainted every kMarqueeRepaintMs.
    // Off: range 0 to 100, no animation.
    void SetMarquee(bool on);
    bool IsMarquee() const { return marquee_; }
    int GetMarqueePhase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintMarquee(class QPainter& painter, const QRect& inner);
    void PaintValue(QPainter& painter, const QRect& inner);

    QColor frame_;
    QColor gradient_;
    QColor bar_;
    QColor background_;
    int phase_ = 0;
    bool ownDrawing_ = true;
    bool marquee_ = false;
    QTimer marqueeTimer_;
};

}  // namespace wendra::gui
