/*
 * Ties an object's lifetime to a QObject through the ui runtime's associated objects.
 */
#include "Util/Controls/Ext+Object.hpp"

#include <utility>

#include "ui/ObjectRuntime.hpp"

namespace vx {

void keepAlive(QObject& receiver, std::shared_ptr<void> object) {
    ui::setAssociatedObject(receiver, "vx.keepAlive", std::move(object));
}

}  // namespace vx
