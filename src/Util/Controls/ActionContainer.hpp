#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace vx {

namespace ui {
class Control;
}

// Holds a closure for a control to call: the control's target, its action "execute".
class ActionContainer final : public QObject, public std::enable_shared_from_this<ActionContainer> {
    Q_OBJECT
public:
    explicit ActionContainer(std::function<void()> action) : action_(std::move(action)) {}

public Q_SLOTS:
    // Runs the closure once; the container stays alive until it returns, even when the
    // closure replaces it.
    void execute();

private:
    std::function<void()> action_;
};

// Makes a new container of `action` the control's target and "execute" its action; the
// control keeps the container (as an associated object under one key for every control), so a
// later setAction releases the earlier one.
void setAction(ui::Control& control, std::function<void()> action);

}  // namespace vx
