/*
 * Draws a spinning indicator as a ring of twelve ticks whose phase advances on a timer, and runs
 * that timer only while it is animating and visible. start, stop, show and hide each call
 * updateTimer, so the timer tracks both conditions; each timeout moves the phase one tick and
 * repaints.
 */
#include "ui/ProgressIndicator.hpp"

#include <QPainter>
#include <QTimer>
#include <cmath>

namespace vx::ui {

namespace {

// With 12 ticks, the integer interval 1000/12 is 83 ms, so one full turn takes 996 ms.
constexpr int kTicks = 12;
// One turn a second.
constexpr int kTickMs = 1000 / kTicks;

}  // namespace

ProgressIndicator::ProgressIndicator(QWidget* parent) : View(parent), timer_(new QTimer(this)) {
    // Stopped and not displayed it is see-through, also where it is drawn on its own (grab()).
    setAttribute(Qt::WA_NoSystemBackground);
    timer_->setInterval(kTickMs);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        // The phase wraps from 11 back to 0.
        phase_ = (phase_ + 1) % kTicks;
        update();
    });
}

ProgressIndicator::~ProgressIndicator() = default;

void ProgressIndicator::setStyle(ProgressIndicatorStyle style) {
    style_ = style;
    // The size hint depends on the style, so the intrinsic size is invalidated.
    invalidateIntrinsicContentSize();
    update();
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed) {
    displayedWhenStopped_ = displayed;
    update();
}

void ProgressIndicator::startAnimation() {
    animating_ = true;
    updateTimer();
    update();
}

void ProgressIndicator::stopAnimation() {
    animating_ = false;
    updateTimer();
    update();
}

bool ProgressIndicator::isTicking() const { return timer_->isActive(); }

void ProgressIndicator::updateTimer() {
    // isVisible is false before the first show, so starting while hidden only sets the flag, and
    // showEvent starts the timer later.
    if (animating_ && isVisible())
        timer_->start();
    else
        timer_->stop();
}

void ProgressIndicator::showEvent(QShowEvent* event) {
    View::showEvent(event);
    updateTimer();
}

void ProgressIndicator::hideEvent(QHideEvent* event) {
    View::hideEvent(event);
    updateTimer();
}

// Spinning asks for a fixed 32x32; bar asks for a height of 20 and leaves the width (-1) to the
// layout.
QSize ProgressIndicator::sizeHint() const { return style_ == ProgressIndicatorStyle::spinning ? QSize(32, 32) : QSize(-1, 20); }

void ProgressIndicator::paintEvent(QPaintEvent*) {
    // Nothing is painted in bar style, or when stopped and not displayed when stopped.
    if (style_ != ProgressIndicatorStyle::spinning || (!animating_ && !displayedWhenStopped_)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Sizing by the shorter side keeps the ring round in a non-square widget.
    const double side = std::min(width(), height());
    const double outer = side / 2;
    const double inner = outer * 0.45;
    const double thickness = std::max(1.0, side / 11);
    QColor colour = palette().color(QPalette::WindowText);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kTicks; ++i) {
        // The newest tick is solid; the ones behind it fade out.
        const int age = (phase_ - i + kTicks) % kTicks;
        // When stopped but displayed, every tick is drawn at alpha 0.4.
        colour.setAlphaF(animating_ ? 1.0 - 0.75 * age / (kTicks - 1) : 0.4);
        painter.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
        // Each tick runs from 45% of the radius out to the edge less half the pen width, so its
        // round cap stays inside the widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -(outer - thickness / 2)));
        painter.rotate(360.0 / kTicks);
    }
}

}  // namespace vx::ui
