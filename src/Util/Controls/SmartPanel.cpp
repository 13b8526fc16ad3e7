/*
 * Builds floating, non-activating panels that keep themselves inside a screen's margins. A panel
 * is made hidden with its content and geometry, then either shown and placed once, or placed and
 * kept in place: startRepositioning places it now and again after each burst of resize
 * notifications, throttled on a scheduler, until the panel is closed. smartPanelTopLeft does the
 * placing, choosing the screen under the pointer or, failing that, the screen that overlaps the
 * panel most.
 */
#include "Util/Controls/SmartPanel.hpp"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "Assets/Strings.hpp"
#include "Util/Combine/CancelBag.hpp"
#include "Util/Controls/Ext+Geometry.hpp"
#include "combine/Sink.hpp"
#include "combine/Throttle.hpp"
#include "combine/UIScheduler.hpp"
#include "declarative/HostingView.hpp"
#include "notifications/NotificationCenter.hpp"
#include "ui/Panel.hpp"
#include "ui/Screens.hpp"

namespace vx {

namespace {

constexpr double kSide = 680;

// The screen a window is on: the one holding most of it.
std::optional<QRectF> screenOf(const ui::Screens& screens, const QRectF& window) {
    // Stays empty when no screen overlaps the window, because only an area above zero is taken. On
    // a tie the first screen listed wins. For example, overlaps of 5000 and 10000 pick the second
    // screen.
    std::optional<QRectF> best;
    double bestArea = 0;
    for (const QRectF& frame : screens.frames()) {
        const QRectF common = frame.intersected(window);
        const double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = frame;
        }
    }
    return best;
}

class SmartPanel final : public ui::Panel {
public:
    explicit SmartPanel(std::shared_ptr<const ui::Screens> screens) : screens_(std::move(screens)) {}

    void reposition() {
        const QRectF frame = frameGeometry();
        // When no screen is found the panel stays where it is.
        if (const auto topLeft = smartPanelTopLeft(*screens_, frame)) move(topLeft->toPoint());
    }

    void startRepositioning(const combine::AnyScheduler& scheduler) {
        reposition();
        // Held weakly so that a throttled notification arriving after the panel is destroyed does
        // nothing.
        QPointer<SmartPanel> weak(this);
        // The subscription lives in the cancel bag until the panel closes. It takes only this
        // panel's resizes, at most one per 200 ms on the given scheduler.
        cancelBag_.insert([&] {
            return notifications::NotificationCenter::defaultCenter()->publisher(ui::WindowNotification::didResize,
                                                                                  shared_from_this()) |
                   combine::throttle(combine::SchedulerStride::milliseconds(200), scheduler, false) |
                   combine::sink([weak](const notifications::Notification&) {
                       if (weak) weak->reposition();
                   });
        });
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = ui::Panel::event(event);
        // Checked after the base handler, so only a close it accepted ends the repositioning.
        if (event->type() == QEvent::Close && event->isAccepted()) cancelBag_.cancel();
        return handled;
    }

private:
    std::shared_ptr<const ui::Screens> screens_;
    CancelBag cancelBag_;
};

// The window shows `content`; the content before goes.
void setContent(ui::Window& window, QWidget* content) {
    // The replaced content is deleted later rather than now, so it can finish any event it is
    // still handling.
    if (QWidget* before = window.setContentView(content)) before->deleteLater();
}

std::shared_ptr<SmartPanel> make(QWidget* content, QPointF origin, std::shared_ptr<const ui::Screens> screens) {
    auto panel = ui::Window::make<SmartPanel>(screens ? std::move(screens) : ui::liveScreens());
    panel->setStyleMask(ui::StyleMask::nonactivatingPanel | ui::StyleMask::fullSizeContentView);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setBackgroundColor(Qt::transparent);
    panel->setMovableByWindowBackground(true);
    panel->setFloatingPanel(true);
    panel->setWorksWhenModal(true);
    // Its content has no title of its own to give: a screen reader hears the application's name.
    panel->setUntitledName(QString::fromStdString(Strings::Menu::Vorta::title()));
    panel->setCollectionBehavior(ui::CollectionBehavior::moveToActiveSpace | ui::CollectionBehavior::fullScreenAuxiliary |
                                 ui::CollectionBehavior::fullScreenNone);
    setContent(*panel, content);
    // The origin is the bottom-left corner and y grows downward, so the top lies 680 above it.
    // Origin (100, 900) gives the rectangle (100, 220, 680, 680).
    panel->setGeometry(QRectF(origin.x(), origin.y() - kSide, kSide, kSide).toRect());
    return panel;
}

combine::AnyScheduler orMainThread(std::optional<combine::AnyScheduler> scheduler) {
    return scheduler ? std::move(*scheduler) : combine::AnyScheduler(combine::UIScheduler::shared());
}

}  // namespace

std::optional<QPointF> smartPanelTopLeft(const ui::Screens& screens, const QRectF& panel) {
    std::optional<QRectF> screen;
    // The screen under the pointer wins over the panel's own screen.
    if (const auto index = screenUnderMouse(screens)) screen = screens.frames().at(*index);
    else screen = screenOf(screens, panel);
    if (!screen) return std::nullopt;
    const EdgeInsets margins = menuBarInsets(screens);
    // Pulled left to keep the right margin, then pushed right if that crosses the left margin, so
    // the left margin wins. With a screen from 0 to 1440, a right margin of 32 and a 680-wide
    // panel at 1000, x = min(728, 1000) = 728.
    double x = std::min(screen->right() - margins.right - panel.width(), panel.left());
    if (x <= screen->left() + margins.left) x = screen->left() + margins.left;
    // Pushed below the top margin, then raised if it would reach the bottom margin, so the bottom
    // margin wins when the panel is too tall.
    double top = std::max(screen->top() + margins.top, panel.top());
    if (top + panel.height() >= screen->bottom() - margins.bottom) top = screen->bottom() - margins.bottom - panel.height();
    return QPointF(x, top);
}

std::shared_ptr<ui::Panel> makeSmartPanel(QWidget* content, QPointF origin, std::shared_ptr<const ui::Screens> screens,
                                          std::optional<combine::AnyScheduler> scheduler) {
    auto panel = make(content, origin, std::move(screens));
    // Not shown here. startRepositioning places it at once, then again after resizes.
    panel->startRepositioning(orMainThread(std::move(scheduler)));
    return panel;
}

std::shared_ptr<ui::Panel> makeSmartPanel(QWidget* content, QPointF origin, SmartPositionMode mode,
                                          std::shared_ptr<const ui::Screens> screens,
                                          std::optional<combine::AnyScheduler> scheduler) {
    auto panel = make(content, origin, std::move(screens));
    // Shown before placing, so in the once mode it is placed a single time while on screen.
    panel->orderFront();
    if (mode == SmartPositionMode::always) panel->startRepositioning(orMainThread(std::move(scheduler)));
    else panel->reposition();
    return panel;
}

std::shared_ptr<ui::Panel> makeSmartPanel(const declarative::View& view, QPointF origin,
                                          std::shared_ptr<const ui::Screens> screens,
                                          std::optional<combine::AnyScheduler> scheduler) {
    return makeSmartPanel(new declarative::HostingView(view), origin, std::move(screens), std::move(scheduler));
}

std::shared_ptr<ui::Panel> makeSmartPanel(const declarative::View& view, QPointF origin, SmartPositionMode mode,
                                          std::shared_ptr<const ui::Screens> screens,
                                          std::optional<combine::AnyScheduler> scheduler) {
    return makeSmartPanel(new declarative::HostingView(view), origin, mode, std::move(screens), std::move(scheduler));
}

void show(const declarative::View& view, ui::Window& window) {
    setContent(window, new declarative::HostingView(view));
    window.orderFront();
}

}  // namespace vx
