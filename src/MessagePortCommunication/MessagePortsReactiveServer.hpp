#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "Util/Combine/AnySubject.hpp"
#include "combine/Never.hpp"
#include "combine/SubscribeSubject.hpp"

namespace vx::MessagePorts {

// A server paired with a subject of events that its owner sends, typically from the server's handler,
// for others to observe. The pair holds nothing else: the server serves as it would alone.
template <class Event>
struct ReactiveServer {
    std::shared_ptr<Server> server;
    AnySubject<Event, combine::Never> events;

    ReactiveServer(std::shared_ptr<Server> server, AnySubject<Event, combine::Never> events)
        : server(std::move(server)), events(std::move(events)) {}

    // Any subject of Event that cannot fail, stored type-erased.
    template <combine::Subject S>
        requires(!std::is_same_v<std::decay_t<S>, AnySubject<Event, combine::Never>> &&
                 std::is_same_v<combine::OutputOf<S>, Event> &&
                 std::is_same_v<combine::FailureOf<S>, combine::Never>)
    ReactiveServer(std::shared_ptr<Server> server, S events)
        : server(std::move(server)), events(AnySubject<Event, combine::Never>(std::move(events))) {}
};

}  // namespace vx::MessagePorts
