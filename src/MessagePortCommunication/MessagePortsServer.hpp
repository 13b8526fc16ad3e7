#pragma once

#include <string>
#include <memory>
#include <thread>

#include "MessagePortCommunication/MessagePortMessageHandler.hpp"
#include "MessagePortCommunication/MessagePorts.hpp"

namespace vx::dispatch {
class RunLoop;
}

namespace vx::MessagePorts {

// Serves a named port on a thread of its own, with that thread's run loop: every incoming message goes
// to the handler that the server holds at that moment, and its answer goes back as the reply.
// Lives in a shared_ptr; releasing the last reference tears it down, on any thread, the server's own
// thread included (a handler may drop the last reference).
class Server {
    struct Private {};
    struct Core;

public:
    // A running server, or nullptr when the name cannot be served (another process serves it, or the
    // port directory is unusable; `failure`, when given, is then set to what went wrong). A port of the
    // same name that this process serves is taken over: it becomes invalid and its server's thread ends.
    static std::shared_ptr<Server> create(Name name, std::shared_ptr<MessagePortMessageHandler> handler,
                                          std::string* failure = nullptr);

    Server(Private, std::shared_ptr<Core> core);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Invalidates the port (no new message is handled after this) and stops the server thread's run
    // loop. Never waits for a handler that is running (it may be waiting for the caller): the thread
    // is then left to end by itself once the handler returns. Otherwise the thread has ended when
    // this returns.
    virtual ~Server();

    const Name& name() const noexcept;

    // The handler may be replaced at any time from any thread; a message already being handled keeps
    // the handler it started with. nullptr answers every message without data.
    std::shared_ptr<MessagePortMessageHandler> handler() const;
    void setHandler(std::shared_ptr<MessagePortMessageHandler> handler);

    // The server thread's run loop; nullptr until that thread has started.
    std::shared_ptr<dispatch::RunLoop> runloop() const;

    // False once the port was invalidated, also when a newer server of this process took its name.
    bool isValid() const noexcept;

private:
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace vx::MessagePorts
