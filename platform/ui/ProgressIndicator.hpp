#pragma once

#include "ui/View.hpp"

class QTimer;

namespace vx::ui {

enum class ProgressIndicatorStyle { bar = 0, spinning = 1 };

// An indeterminate progress indicator. The spinning style turns a ring of ticks in the
// palette's text colour while animating; the bar style draws nothing. Its timer runs only
// while it animates and is visible. Stopped, it draws nothing unless displayed when stopped.
class ProgressIndicator : public View {
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);
    ~ProgressIndicator() override;

    ProgressIndicatorStyle style() const noexcept { return style_; }
    void setStyle(ProgressIndicatorStyle style);
    bool isDisplayedWhenStopped() const noexcept { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const noexcept { return animating_; }
    // Shorthands for the two above.
    void start() { startAnimation(); }
    void stop() { stopAnimation(); }
    // Whether its timer runs now.
    bool isTicking() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    ProgressIndicatorStyle style_ = ProgressIndicatorStyle::bar;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
    int phase_ = 0;
    QTimer* timer_;
};

}  // namespace vx::ui
