/*
 * Sends a control's action to its live target through invokeAction, with the control as sender.
 */
#include "ui/Control.hpp"

#include "ui/Action.hpp"

namespace vx::ui {

Control::Control(QWidget* parent) : View(parent) {}

Control::~Control() = default;

bool Control::sendAction() {
    if (!target_ || action_.empty()) return false;
    return invokeAction(*target_, action_, this);
}

}  // namespace vx::ui
