#pragma once

#include "message_port/LocalPort.hpp"

#include <atomic>
#include <memory>
#include <thread>

namespace vx::msgport {

// Serves a port on a thread of its own, one request at a time, until stopped, released or the port
// is invalidated. Only the tests use it; the application's server (src/MessagePortCommunication/
// MessagePortsServer.cpp) serves its port on a thread of its own, named "Machport: <name>".
class ServeLoop {
public:
    ServeLoop(std::shared_ptr<LocalPort> port, MessageHandler handler);
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;
    // Stops and joins the thread; the port stays valid.
    ~ServeLoop();

    // Returns once the thread has ended; a request being handled is finished first.
    void stop();

    const std::shared_ptr<LocalPort>& port() const noexcept { return port_; }

private:
    void run();

    std::shared_ptr<LocalPort> port_;
    MessageHandler handler_;
    UniqueFd wake_;
    std::thread thread_;
};

} // namespace vx::msgport
