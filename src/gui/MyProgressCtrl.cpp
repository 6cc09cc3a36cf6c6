/*
 * Paints the progress bar itself unless own drawing is off. paintEvent draws an outer frame line
 * and an inner background line, then hands the remaining rectangle to PaintMarquee or PaintValue,
 * mirrored in a right-to-left layout. SetMarquee swaps the range and starts or stops a timer that
 * only asks for repaints. PaintMarquee moves the block one step on each paint.
 */
#include "gui/MyProgressCtrl.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace wendra::gui {
namespace {

// A one-pixel line just inside `rect`, as four filled edges: exact on every device and scale.
void Outline(QPainter& painter, const QRect& rect, const QColor& colour) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    // QRect::bottom() and right() are the last pixel inside the rectangle, so these edges stay
    // within rect.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), colour);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), colour);
}

}  // namespace

CMyProgressCtrl::CMyProgressCtrl(QWidget* parent)
    : QProgressBar(parent),
      frame_(213, 223, 229),
      gradient_(33, 123, 184),
      bar_(103, 184, 237),
      background_(255, 255, 255) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    marqueeTimer_.setInterval(kMarqueeRepaintMs);
    // qOverload<> picks the argument-less update(); the phase advances only in PaintMarquee, not
    // here.
    connect(&marqueeTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CMyProgressCtrl::SetFrameColour(const QColor& colour) {
    frame_ = colour;
    update();
}

void CMyProgressCtrl::SetGradientColour(const QColor& colour) {
    gradient_ = colour;
    update();
}

void CMyProgressCtrl::SetBarColour(const QColor& colour) {
    bar_ = colour;
    update();
}

void CMyProgressCtrl::SetBackgroundColour(const QColor& colour) {
    background_ = colour;
    update();
}

void CMyProgressCtrl::SetOwnDrawing(bool own) {
    ownDrawing_ = own;
    update();
}

void CMyProgressCtrl::SetMarquee(bool on) {
    // Setting the same mode again changes nothing; it neither restarts the timer nor resets
    // phase_.
    if (on == marquee_) return;
    marquee_ = on;
    if (on) {
        setRange(0, kMarqueeSteps);
        setValue(0);
        marqueeTimer_.start();
    } else {
        marqueeTimer_.stop();
        setRange(0, 100);
    }
    update();
}

void CMyProgressCtrl::paintEvent(QPaintEvent* event) {
    if (!ownDrawing_) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Drawn left to right; a right-to-left page sees it mirrored, the bar growing from the right.
    if (layoutDirection() == Qt::RightToLeft) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    QRect inner = rect();
    Outline(painter, inner, frame_);
    inner.adjust(1, 1, -1, -1);
    Outline(painter, inner, background_);
    inner.adjust(1, 1, -1, -1);
    // Four pixels or less across leaves nothing inside the two lines, so only they are drawn.
    if (inner.width() <= 0 || inner.height() <= 0) return;
    if (marquee_)
        PaintMarquee(painter, inner);
    else
        PaintValue(painter, inner);
}

void CMyProgressCtrl::PaintMarquee(QPainter& painter, const QRect& inner) {
    const int steps = std::abs(maximum() - minimum());
    if (steps == 0) return;
    const int block = phase_;
    // Two phases more than steps: the block enters from beyond the left edge and leaves at the right.
    phase_ = (phase_ + 1) % (steps + 2);
    // With 20 steps and an inner width of 200, blocks are 10 wide and phase_ runs 0 to 21. Phase 0
    // places the block at left - 10 and phase 21 at left + 200; both are clipped away by
    // intersected. The remainder of the division leaves a few right-hand pixels that the block
    // never reaches.
    const int blockWidth = inner.width() / steps;
    const int left = inner.left() + (block - 1) * blockWidth;
    painter.fillRect(inner, background_);
    painter.fillRect(QRect(left, inner.top(), blockWidth, inner.height()).intersected(inner), bar_);
}

void CMyProgressCtrl::PaintValue(QPainter& painter, const QRect& inner) {
    const int span = maximum() - minimum();
    // A zero span gives share 0 instead of a division by zero. The clamp catches a value outside
    // the range.
    const double share = span != 0 ? static_cast<double>(value() - minimum()) / span : 0.0;
    int done = static_cast<int>(share * inner.width());
    done = std::clamp(done, 0, inner.width());
    if (done > 0) {
        const QRect part(inner.left(), inner.top(), done, inner.height());
        // The gradient spans only the done part, so both colours show at any progress.
        QLinearGradient gradient(part.left(), 0, part.left() + part.width(), 0);
        gradient.setColorAt(0, gradient_);
        gradient.setColorAt(1, bar_);
        painter.fillRect(part, gradient);
    }
    painter.fillRect(QRect(inner.left() + done, inner.top(), inner.width() - done, inner.height()),
                     background_);
}

}  // namespace wendra::gui
