/*
 * Keeps a stack of modal sessions, each a window pointer plus its will-close registration, and
 * checks application events against it. start pushes a session and brings its window forward.
 * stop, stopInnermost, the window's will-close notification and the destructor all remove sessions
 * through end, which also drops the registration. Queries first prune sessions whose window was
 * destroyed. eventFilter finds the innermost shown modal window, drops input for receivers outside
 * it and the windows allowed to work, and hands activation back to it.
 */
#include "ui/ModalSessions.hpp"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "notifications/NotificationCenter.hpp"
#include "ui/Window.hpp"

namespace vx::ui {

namespace {

// These event types count as user input and are dropped for blocked windows; all other types pass
// except WindowActivate, which eventFilter handles separately.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

// The application's Window whose native window is `handle`, if any.
Window* windowOf(QWindow* handle) {
    // Windows are matched by native handle; a matching top-level widget that is not a Window gives
    // null.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == handle) return dynamic_cast<Window*>(widget);
    }
    return nullptr;
}

}  // namespace

// Filtering on the application object sees events for every object before delivery; this needs an
// existing QCoreApplication, as instance() is used unchecked.
ModalSessions::ModalSessions() { QCoreApplication::instance()->installEventFilter(this); }

ModalSessions::~ModalSessions() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    while (!sessions_.empty()) end(sessions_.end() - 1);
}

void ModalSessions::start(const std::shared_ptr<Window>& window) {
    // A null window starts no session.
    if (!window) return;
    // A close that is accepted ends every session of the window, wherever it stands.
    QPointer<Window> watched = window.get();
    // The QPointer lets the callback compare against a window that may already be gone; the
    // registration is tied to alive_ and is removed in end.
    const auto watch = notifications::NotificationCenter::defaultCenter()->addCallback(
        std::string(WindowNotification::willClose), window, alive_, [this, watched](const notifications::Notification&) {
            // The loop walks backwards so that erasing at i leaves the indices still to visit
            // unchanged; a window with several sessions loses all of them.
            for (std::size_t i = sessions_.size(); i-- > 0;) {
                if (sessions_[i].window == watched) end(sessions_.begin() + long(i));
            }
        });
    // The session holds a QPointer, not the shared_ptr, so it does not keep the window alive.
    sessions_.push_back(Session{window.get(), watch});
    window->makeKeyAndOrderFront();
}

void ModalSessions::stopInnermost() {
    prune();
    if (!sessions_.empty()) end(sessions_.end() - 1);
}

void ModalSessions::stop(const Window& window) {
    prune();
    // The search runs from the back so that only the innermost of the window's sessions ends and
    // any outer ones remain.
    for (auto it = sessions_.end(); it != sessions_.begin();) {
        if ((--it)->window == &window) {
            end(it);
            return;
        }
    }
}

// This is const because sessions_ is mutable, which lets the const queries prune.
void ModalSessions::end(std::vector<Session>::iterator session) const {
    notifications::NotificationCenter::defaultCenter()->removeCallback(session->closeWatch);
    sessions_.erase(session);
}

std::shared_ptr<Window> ModalSessions::innermost() const {
    Window* window = modal();
    // The result is null when no shared_ptr owns the window, since weak_from_this then locks to
    // empty.
    return window ? window->weak_from_this().lock() : nullptr;
}

std::size_t ModalSessions::count() const {
    prune();
    return sessions_.size();
}

void ModalSessions::prune() const {
    for (std::size_t i = sessions_.size(); i-- > 0;) {
        if (sessions_[i].window.isNull()) end(sessions_.begin() + long(i));
    }
}

Window* ModalSessions::modal() const {
    prune();
    return sessions_.empty() ? nullptr : sessions_.back().window.data();
}

Window* ModalSessions::shownModal() const {
    prune();
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        // Hidden inner sessions are skipped, so an outer shown modal still blocks.
        if (it->window->isVisible()) return it->window.data();
    }
    return nullptr;
}

// A window takes input when it, or a window it is transient for (a child window, a popup),
// is the modal window or works when modal.
bool ModalSessions::takesInput(QWindow* window, Window& modal) const {
    for (QWindow* w = window; w; w = w->transientParent()) {
        if (w == modal.windowHandle()) return true;
        // Walking up the transient chain lets a popup or child of the modal window, or of a window
        // that works when modal, take input.
        if (Window* owner = windowOf(w); owner && owner->worksWhenModal()) return true;
    }
    return false;
}

bool ModalSessions::takesInput(QObject* receiver, Window& modal) const {
    // A widget is judged by its top-level widget: first whether it is the modal, then by its
    // native window, and when it has no handle, by whether it is a Window that works when modal.
    if (receiver->isWidgetType()) {
        QWidget* top = static_cast<QWidget*>(receiver)->window();
        if (top == &modal) return true;
        if (QWindow* handle = top->windowHandle()) return takesInput(handle, modal);
        auto* window = dynamic_cast<Window*>(top);
        return window && window->worksWhenModal();
    }
    if (receiver->isWindowType()) {
        QWindow* window = static_cast<QWindow*>(receiver);
        while (QWindow* parent = window->parent(QWindow::ExcludeTransients)) window = parent;
        // The window is first climbed to its outermost non-transient parent, and then its
        // transient chain is checked.
        return takesInput(window, modal);
    }
    // Receivers that are neither widgets nor windows are never blocked.
    return true;
}

bool ModalSessions::eventFilter(QObject* receiver, QEvent* event) {
    // With no sessions, every event passes at once.
    if (sessions_.empty()) return false;
    const QEvent::Type type = event->type();
    const bool input = isInput(type);
    if (!input && type != QEvent::WindowActivate) return false;
    Window* window = shownModal();
    if (!window || takesInput(receiver, *window)) return false;
    // Returning true drops the input event; the WindowActivate event itself is let through but
    // answered below.
    if (input) return true;
    // A blocked window was activated (a click of the window manager, say): hand it back.
    if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()) {
        // A zero timer defers the hand-back until the current activation finishes; using `window`
        // as context cancels it if the modal is destroyed, and the visibility check skips it if
        // the modal was hidden meanwhile.
        QTimer::singleShot(0, window, [window] {
            if (window->isVisible()) window->activateWindow();
        });
    }
    return false;
}

}  // namespace vx::ui
