#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

namespace vx {

// A message a page's script posts to the application. Whether it came from the main frame and
// from which origin is the receiving handler's to check.
struct ScriptMessage {
    std::string name;
    nlohmann::json body;
    bool isMainFrame = false;
    std::string origin;
};

class UserContentController;

// Receives script messages.
class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void userContentController(UserContentController& controller, const ScriptMessage& message) = 0;
};

// Holds the handlers registered for a page, by message name, and keeps them alive while they
// are registered.
class UserContentController {
public:
    void add(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name);
    void remove(const std::string& name);
    // Passes the message to the handler registered under its name; false when there is none.
    bool deliver(const ScriptMessage& message);

private:
    std::unordered_map<std::string, std::shared_ptr<ScriptMessageHandler>> handlers_;
};

// Registered in place of the real handler, which it holds weakly, so a registration does not
// keep the handler (and what it owns) alive; once the handler is gone, messages are dropped.
class WKLeakAvoider final : public ScriptMessageHandler {
public:
    explicit WKLeakAvoider(const std::shared_ptr<ScriptMessageHandler>& delegate) : delegate_(delegate) {}

    void userContentController(UserContentController& controller, const ScriptMessage& message) override;

    std::shared_ptr<ScriptMessageHandler> delegate() const { return delegate_.lock(); }

private:
    std::weak_ptr<ScriptMessageHandler> delegate_;
};

}  // namespace vx
