#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QWindow;
class QWidget;

namespace vx::ui {

class Window;

// The application's modal sessions (Application::runModal): an event filter on the
// application that drops input meant for windows outside the innermost session whose window
// is shown. A session
// belongs to its window: the window ends it wherever it stands in the stack, by stop() or by
// closing, so that a modal closed beneath another (an alert over a modal) leaves the other
// working. Main thread.
class ModalSessions final : public QObject {
public:
    ModalSessions();
    ~ModalSessions() override;

    void start(const std::shared_ptr<Window>& window);
    void stopInnermost();
    // Ends the innermost session of `window`; nothing when it has none.
    void stop(const Window& window);
    std::shared_ptr<Window> innermost() const;
    std::size_t count() const;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Session {
        QPointer<Window> window;
        std::uint64_t closeWatch = 0;  // the will-close registration that ends it
    };

    // Forgets sessions whose window is gone.
    void prune() const;
    void end(std::vector<Session>::iterator session) const;
    Window* modal() const;
    // The innermost session whose window is shown: a hidden modal window leaves nothing to
    // answer, and blocking on it would lock the application until someone stops it by code.
    Window* shownModal() const;
    bool takesInput(QObject* receiver, Window& modal) const;
    bool takesInput(QWindow* window, Window& modal) const;

    mutable std::vector<Session> sessions_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // holds the will-close registrations
};

}  // namespace vx::ui
