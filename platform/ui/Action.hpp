#pragma once

#include <string_view>

class QObject;

namespace vx::ui {

// Calls the receiver's action `name` now: its public slot or invokable method of that name
// taking nothing or one QObject* (given `sender`), the most derived class's first. False when
// the receiver has none.
bool invokeAction(QObject& receiver, std::string_view name, QObject* sender);

}  // namespace vx::ui
