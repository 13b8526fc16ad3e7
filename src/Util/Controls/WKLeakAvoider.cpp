/*
 * Routes script messages by name to registered handlers, and lets a weak forwarding handler stand
 * in for the real one.
 */
#include "Util/Controls/WKLeakAvoider.hpp"

#include <utility>

namespace vx {

void UserContentController::add(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name) {
    // A second add under the same name replaces the first handler.
    handlers_.insert_or_assign(name, std::move(handler));
}

void UserContentController::remove(const std::string& name) { handlers_.erase(name); }

bool UserContentController::deliver(const ScriptMessage& message) {
    const auto it = handlers_.find(message.name);
    if (it == handlers_.end()) return false;
    // Held for the call, so a handler that removes itself finishes first.
    const auto handler = it->second;
    handler->userContentController(*this, message);
    return true;
}

void WKLeakAvoider::userContentController(UserContentController& controller, const ScriptMessage& message) {
    // The message is dropped silently once the delegate is gone.
    if (const auto delegate = delegate_.lock()) delegate->userContentController(controller, message);
}

}  // namespace vx
