// The installation's identifier, as the live value gives it.

#include "Probe.hpp"
#include "VXDependencies/DeviceIDMemory.hpp"

namespace probe {

void deviceIDCommand(Arguments arguments) {
    if (!arguments.empty() && arguments[0] != "--reset") {
        throw Failure(usageStatus, "usage: vx-settings device-id [--reset]");
    }
    const vx::DeviceIDMemory memory = vx::DeviceIDMemory::liveValue();
    if (!arguments.empty()) {
        memory.reset();
    }
    print(Json{{"uuid", memory.uuid.uuidString()}, {"isFirstLaunch", memory.isFirstLaunch}});
}

}  // namespace probe
