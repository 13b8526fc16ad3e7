#pragma once

#include <memory>

class QObject;

namespace vx {

// Keeps `object` alive at least as long as `receiver`: held as the receiver's associated object
// under this call's own key, so a later call on the same receiver replaces and releases it.
void keepAlive(QObject& receiver, std::shared_ptr<void> object);

}  // namespace vx
