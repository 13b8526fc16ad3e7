#pragma once

#include <QPointer>
#include <string>

#include "ui/View.hpp"

namespace vx::ui {

// A view that sends an action to a target when the user works it (a click, for a button).
// The target is any QObject, not owned: a target that is gone receives nothing. The action
// names one of its public slots, taking nothing or the sender (see invokeAction).
class Control : public View {
public:
    explicit Control(QWidget* parent = nullptr);
    ~Control() override;

    QObject* target() const noexcept { return target_.data(); }
    void setTarget(QObject* target) { target_ = target; }
    const std::string& action() const noexcept { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }

    // Sends the action to the target now; false when there is no target, no action or no such
    // method on the target.
    bool sendAction();

private:
    QPointer<QObject> target_;
    std::string action_;
};

}  // namespace vx::ui
