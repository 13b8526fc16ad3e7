/*
 * Wraps a top-level QWidget to behave like a styled application window. Style mask, title
 * visibility, transparency and button-hiding setters all funnel into applyFlags(), which rebuilds
 * the Qt window hints. A content view controller supplies the one widget filling a vertical
 * layout. Child windows are tracked weakly, kept above their parent as transient windows, and
 * moved by the parent's moveEvent. Qt events are translated into notifications posted only while
 * some shared_ptr still owns the window.
 */
#include "ui/Window.hpp"

#include <utility>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPalette>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "dispatch/DispatchQueue.hpp"
#include "notifications/NotificationCenter.hpp"
#include "ui/ViewController.hpp"

namespace vx::ui {

void deleteWindowLater(QObject* window) {
    // Qt's own cross-thread posting takes locks that sanitizers do not see; the main queue's do.
    if (QThread::currentThread() == window->thread()) {
        window->deleteLater();
        return;
    }
    // The raw pointer is captured, and deleteLater then runs on the main queue.
    dispatch::DispatchQueue::main().async([window] { window->deleteLater(); });
}

void WindowButton::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    // Hiding or showing a button changes the window's hints at once.
    window_.applyFlags();
}

Window::Window()
    : QWidget(nullptr, Qt::Window),
      buttons_{WindowButton(*this, WindowButtonKind::close), WindowButton(*this, WindowButtonKind::miniaturize),
               WindowButton(*this, WindowButtonKind::zoom)} {
    // Applies the default style mask's hints from construction on.
    applyFlags();
}

Window::~Window() = default;

std::shared_ptr<Window> Window::withContentViewController(std::shared_ptr<ViewController> controller) {
    // make() gives the shared_ptr its deferred-delete deleter.
    auto window = make();
    window->setContentViewController(std::move(controller));
    return window;
}

std::string Window::title() const { return windowTitle().toStdString(); }
void Window::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void Window::setStyleMask(std::uint32_t mask) {
    styleMask_ = mask;
    applyFlags();
}

void Window::setTitleVisibility(TitleVisibility visibility) {
    titleVisibility_ = visibility;
    applyFlags();
}

void Window::setTitlebarAppearsTransparent(bool transparent) {
    titlebarTransparent_ = transparent;
    applyFlags();
}

WindowButton* Window::standardWindowButton(WindowButtonKind kind) {
    // An untitled window has no buttons to offer even though all three exist; a button's index is
    // its enum value, 0 to 2.
    if (!(styleMask_ & StyleMask::titled)) return nullptr;
    return &buttons_[static_cast<std::size_t>(kind)];
}

QColor Window::backgroundColor() const { return palette().color(QPalette::Window); }

void Window::setBackgroundColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, color);
    setPalette(colours);
    // Without auto-fill the palette colour would not be painted behind the content.
    setAutoFillBackground(true);
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    // The controller going away deletes its view only once the view is out of the window, so
    // it is let go after the swap.
    const std::shared_ptr<ViewController> previous = std::exchange(contentViewController_, std::move(controller));
    // With no new controller, the old view stays in the window and the title is unchanged.
    if (!contentViewController_) return;
    setTitle(contentViewController_->title().value_or(""));
    QWidget* view = contentViewController_->view();
    if (!view) return;
    QWidget* before = setContentView(view);
    // A view put in without a controller was the window's; one of a controller kept elsewhere
    // goes back to it.
    if (before && !(previous && previous->isViewLoaded() && previous->view() == before)) before->deleteLater();
    // Grows to the view's hint but never shrinks below the view's current size.
    resize(view->sizeHint().expandedTo(view->size()));
}

QWidget* Window::setContentView(QWidget* view) {
    auto* content = qobject_cast<QVBoxLayout*>(layout());
    if (!content) {
        content = new QVBoxLayout(this);
        content->setContentsMargins(0, 0, 0, 0);
        content->setSpacing(0);
    }
    QWidget* before = nullptr;
    // Empties the layout; unparenting each widget removes it from the window, and the last one
    // found is returned.
    while (QLayoutItem* old = content->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->setParent(nullptr);
            before = widget;
        }
        delete old;
    }
    if (view) content->addWidget(view);
    return before;
}

QWidget* Window::contentView() const {
    auto* content = qobject_cast<QVBoxLayout*>(layout());
    QLayoutItem* item = content ? content->itemAt(0) : nullptr;
    return item ? item->widget() : nullptr;
}

// Qt has no title bar drawn under the content on Linux: a window that asks for a
// transparent, title-less title bar over full-size content gets no frame at all.
void Window::applyFlags() {
    const bool titled = styleMask_ & StyleMask::titled;
    // For example, titled|fullSizeContentView with a transparent, hidden title is frameless, and a
    // borderless mask always is.
    const bool frameless = !titled || (titlebarTransparent_ && titleVisibility_ == TitleVisibility::hidden &&
                                       (styleMask_ & StyleMask::fullSizeContentView));
    // The window type (a panel is a tool window) stays; the hints follow the style.
    Qt::WindowFlags flags = windowType() | Qt::CustomizeWindowHint;
    // Stay-on-top and no-focus hints set elsewhere are carried over.
    flags |= windowFlags() & (Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    if (frameless) flags |= Qt::FramelessWindowHint;
    if (titled) {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        const auto shown = [&](WindowButtonKind kind, std::uint32_t bit) {
            // A button needs both its style bit and not being hidden; zoom follows resizable.
            return (styleMask_ & bit) && !buttons_[static_cast<std::size_t>(kind)].hidden_;
        };
        if (shown(WindowButtonKind::close, StyleMask::closable)) flags |= Qt::WindowCloseButtonHint;
        if (shown(WindowButtonKind::miniaturize, StyleMask::miniaturizable)) flags |= Qt::WindowMinimizeButtonHint;
        if (shown(WindowButtonKind::zoom, StyleMask::resizable)) flags |= Qt::WindowMaximizeButtonHint;
    }
    // Skipped when unchanged, because setWindowFlags hides a shown window.
    if (flags == windowFlags()) return;
    const bool visible = isVisible();
    setWindowFlags(flags);  // hides a shown window
    if (visible) show();
}

Frame Window::frame() const {
    const QRect outer = frameGeometry();
    // y is the bottom edge in y-down coordinates: a frame at (100, 50) sized 400×300 gives {100,
    // 350, 400, 300}.
    return {double(outer.x()), double(outer.y() + outer.height()), double(outer.width()), double(outer.height())};
}

void Window::setFrame(const Frame& frame) {
    const QRect outer = frameGeometry();
    // The decoration size is taken off, since resize() sets the client size. A frame 300 high with
    // 30 of decoration gives a client 270 high, and the move goes to y 350 − 300 = 50.
    const int extraWidth = outer.width() - width();
    const int extraHeight = outer.height() - height();
    resize(std::max(0, int(frame.width) - extraWidth), std::max(0, int(frame.height) - extraHeight));
    move(int(frame.x), int(frame.y - frame.height));
}

void Window::addChildWindow(const std::shared_ptr<Window>& child) {
    if (!child || child.get() == this) return;
    // Leaves a former parent first, and removal from this list keeps each child listed once.
    if (auto former = child->parentWindow(); former && former.get() != this) former->removeChildWindow(child);
    removeChildWindow(child);
    children_.push_back(child);
    child->parent_ = weak_from_this();
    // winId() forces native windows so that both windowHandle() calls return handles.
    winId();
    child->winId();
    child->windowHandle()->setTransientParent(windowHandle());
    if (child->isVisible()) child->raise();
}

void Window::removeChildWindow(const std::shared_ptr<Window>& child) {
    // Also prunes entries whose window has already gone.
    std::erase_if(children_, [&](const std::weak_ptr<Window>& held) {
        auto window = held.lock();
        return !window || window == child;
    });
    if (!child) return;
    // The parent link is cleared only if it points here.
    if (child->parent_.lock().get() == this) child->parent_.reset();
    if (child->windowHandle() && child->windowHandle()->transientParent() == windowHandle())
        child->windowHandle()->setTransientParent(nullptr);
}

std::vector<std::shared_ptr<Window>> Window::childWindows() const {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto& held : children_)
        if (auto window = held.lock()) windows.push_back(std::move(window));
    return windows;
}

void Window::makeKeyAndOrderFront() {
    // Cleared because orderFront() may have set it, which would stop activation.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    show();
    raise();
    activateWindow();
}

void Window::orderFront() {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    raise();
}

void Window::post(const char* name) {
    // Nothing while the window is being destroyed: no notification names a dying window.
    auto self = weak_from_this().lock();
    if (!self) return;
    notifications::NotificationCenter::defaultCenter()->post(name, self);
}

bool Window::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowDeactivate: {
            // Qt handles the event before the notification is posted.
            const bool handled = QWidget::event(event);
            post(WindowNotification::didResignKey);
            return handled;
        }
        case QEvent::Close: {
            // Qt hides the window after this returns, and only when the close was accepted;
            // a close from inside will-close sends no second Close event.
            const bool handled = QWidget::event(event);
            if (event->isAccepted()) post(WindowNotification::willClose);
            return handled;
        }
        case QEvent::Resize: {
            const bool handled = QWidget::event(event);
            post(WindowNotification::didResize);
            return handled;
        }
        default:
            return QWidget::event(event);
    }
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    const QPoint delta = event->pos() - event->oldPos();
    if (delta.isNull()) return;
    // Each child moves by the same delta, and its own children follow through its moveEvent.
    for (const auto& child : childWindows()) child->move(child->pos() + delta);
}

void Window::mousePressEvent(QMouseEvent* event) {
    // Only a left press with both movable flags on starts a background drag.
    if (event->button() != Qt::LeftButton || !movable_ || !movableByBackground_) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // When the platform moves the window itself, dragStart_ stays empty and later events go to
    // QWidget.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragStart_ = event->globalPosition();
    dragOrigin_ = pos();
}

void Window::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // The new position is the origin plus the cursor's travel since the press.
    move(dragOrigin_ + (event->globalPosition() - *dragStart_).toPoint());
}

void Window::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragStart_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    dragStart_.reset();
}

}  // namespace vx::ui
