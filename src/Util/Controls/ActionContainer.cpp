/*
 * Lets a control call a closure through a container that the control itself keeps alive.
 */
#include "Util/Controls/ActionContainer.hpp"

#include <utility>

#include "ui/Control.hpp"
#include "ui/ObjectRuntime.hpp"

namespace vx {

void ActionContainer::execute() {
    // Holds the container for the duration of the call, since the closure may replace it through
    // setAction.
    const auto self = shared_from_this();
    action_();
}

void setAction(ui::Control& control, std::function<void()> action) {
    auto container = std::make_shared<ActionContainer>(std::move(action));
    control.setTarget(container.get());
    control.setAction("execute");
    ui::setAssociatedObject(control, "vx.setAction", std::move(container));
}

}  // namespace vx
