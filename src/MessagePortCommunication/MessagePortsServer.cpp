#include "MessagePortCommunication/MessagePortsServer.hpp"

#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <system_error>

#include "dispatch/RunLoop.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/PortError.hpp"

namespace vx::MessagePorts {

// What the server thread shares with the server; the thread holds the core, never the server.
struct Server::Core {
    Name name;
    std::shared_ptr<msgport::LocalPort> port;

    mutable std::mutex mutex;
    std::shared_ptr<MessagePortMessageHandler> handler;
    std::shared_ptr<dispatch::RunLoop> runloop;
    std::optional<dispatch::RunLoop::SourceId> source;
    bool tornDown = false;
    // True while a handler runs on the server thread.
    bool handling = false;

    std::shared_ptr<MessagePortMessageHandler> currentHandler() const {
        std::lock_guard lock(mutex);
        return handler;
    }

    // Whatever the port has ready: new connections, bytes, complete requests.
    void serveReady() {
        const msgport::MessageHandler callout = [this](std::int32_t messageID,
                                                       std::optional<Bytes> data) -> std::optional<Bytes> {
            // Read at every message, so that a replaced handler answers the next one.
            std::shared_ptr<MessagePortMessageHandler> current;
            {
                std::lock_guard lock(mutex);
                if (tornDown) return std::nullopt;
                current = handler;
                handling = true;
            }
            // The handler is let go of before the server may wait for this thread again.
            struct Done {
                Core& core;
                std::shared_ptr<MessagePortMessageHandler>& current;
                ~Done() {
                    current.reset();
                    std::lock_guard lock(core.mutex);
                    core.handling = false;
                }
            } done{*this, current};
            return current ? current->handle(messageID, std::move(data)) : std::nullopt;
        };
        if (port->serveReady(callout) == msgport::ServeOutcome::invalidated) {
            // Taken over or torn down: nothing more to serve on this thread.
            std::shared_ptr<dispatch::RunLoop> loop;
            std::optional<dispatch::RunLoop::SourceId> id;
            {
                std::lock_guard lock(mutex);
                loop = runloop;
                id = std::exchange(source, std::nullopt);
            }
            if (loop) {
                if (id) {
                    loop->removeSource(*id);
                }
                loop->stop();
            }
        }
    }

    static void run(const std::shared_ptr<Core>& core) {
        const auto loop = dispatch::RunLoop::current();
        {
            std::lock_guard lock(core->mutex);
            if (core->tornDown) {
                return;
            }
            core->runloop = loop;
            try {
                Core* const raw = core.get(); // the source is gone before this thread lets go of the core
                core->source = loop->addReadSource(core->port->pollFd(), [raw] { raw->serveReady(); });
            } catch (const std::exception&) {
                // No way to watch the port: give the name up rather than hold it unserved.
                core->port->invalidate();
                return;
            }
        }
        loop->run();
        std::lock_guard lock(core->mutex);
        if (core->source) {
            loop->removeSource(*std::exchange(core->source, std::nullopt));
        }
    }
};

std::shared_ptr<Server> Server::create(Name name, std::shared_ptr<MessagePortMessageHandler> handler,
                                       std::string* failure) {
    auto core = std::make_shared<Core>();
    core->name = std::move(name);
    core->handler = std::move(handler);
    try {
        core->port = msgport::LocalPort::create(core->name.rawValue, {.allowInProcessTakeover = true});
    } catch (const msgport::PortError& error) {
        if (failure != nullptr) *failure = error.what();
        return nullptr;
    }
    auto server = std::make_shared<Server>(Private{}, core);
    try {
        server->thread_ = std::thread([core] {
            // The kernel keeps 15 bytes of a thread's name.
            const std::string threadName = ("Machport: " + core->name.rawValue).substr(0, 15);
            ::pthread_setname_np(::pthread_self(), threadName.c_str());
            Core::run(core);
        });
    } catch (const std::system_error& error) {
        // Nothing may stay registered by a server that does not exist.
        core->port->invalidate();
        if (failure != nullptr) *failure = std::string("no thread for the server: ") + error.what();
        return nullptr;
    }
    return server;
}

Server::Server(Private, std::shared_ptr<Core> core) : core_(std::move(core)) {}

Server::~Server() {
    // Invalid first, so that no new message reaches the handler.
    core_->port->invalidate();
    std::shared_ptr<dispatch::RunLoop> loop;
    std::optional<dispatch::RunLoop::SourceId> id;
    bool handling = false;
    {
        std::lock_guard lock(core_->mutex);
        core_->tornDown = true;
        loop = core_->runloop;
        id = std::exchange(core_->source, std::nullopt);
        handling = core_->handling;
    }
    if (loop) {
        if (id) {
            loop->removeSource(*id);
        }
        loop->stop();
    }
    if (!thread_.joinable()) {
        return;
    }
    // A handler that is running may itself wait for the thread releasing the server (or be that
    // thread): never wait for it. The server thread ends by itself once the handler returns, holding
    // only the core. With no handler running, none can start any more, and the thread ends at once.
    if (handling || thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

const Name& Server::name() const noexcept { return core_->name; }

std::shared_ptr<MessagePortMessageHandler> Server::handler() const { return core_->currentHandler(); }

void Server::setHandler(std::shared_ptr<MessagePortMessageHandler> handler) {
    std::shared_ptr<MessagePortMessageHandler> previous;
    {
        std::lock_guard lock(core_->mutex);
        previous = std::exchange(core_->handler, std::move(handler));
    }
    // `previous` is released here, outside the lock, in case its destructor reaches back to the server.
}

std::shared_ptr<dispatch::RunLoop> Server::runloop() const {
    std::lock_guard lock(core_->mutex);
    return core_->runloop;
}

bool Server::isValid() const noexcept { return core_->port->isValid(); }

}  // namespace vx::MessagePorts
