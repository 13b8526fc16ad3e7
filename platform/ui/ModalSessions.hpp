#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <memory>
#include <vector>

class QWindow;
class QWidget;

namespace vx::ui {

class Window;

// The application's modal sessions (Application::runModal): an event filter on the
// application that drops input meant for windows outside the innermost session. Main thread.
class ModalSessions final : public QObject {
public:
    ModalSessions();
    ~ModalSessions() override;

    void start(const std::shared_ptr<Window>& window);
    void stopInnermost();
    std::shared_ptr<Window> innermost() const;
    std::size_t count() const;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // Forgets sessions whose window is gone.
    void prune() const;
    Window* modal() const;
    bool takesInput(QObject* receiver, Window& modal) const;
    bool takesInput(QWindow* window, Window& modal) const;

    mutable std::vector<QPointer<Window>> sessions_;
};

}  // namespace vx::ui
