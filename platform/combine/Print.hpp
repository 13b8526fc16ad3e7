#pragma once

#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "combine/HandleEvents.hpp"
#include "text_stream/TextOutputStream.hpp"

namespace vx::combine {
namespace Publishers {

// print()'s own type: it behaves as handleEvents, but is a publisher of its
// own so that traits can tell the two apart.
template <class Upstream>
struct Print : HandleEvents<Upstream> {};

} // namespace Publishers

namespace detail {

template <class T>
void printValue(std::ostream& os, const T& value) {
    if constexpr (requires { os << value; }) os << value;
    else os << "?";
}

// The print operator around `emit`, which receives each event's line without its line
// break: "<prefix>: " when a prefix is given, then the event.
template <class Emit>
auto printEvents(std::string prefix, Emit emit) {
    return pipe([prefix = std::move(prefix), emit = std::move(emit)](auto upstream) {
        using O = OutputOf<decltype(upstream)>;
        using F = FailureOf<decltype(upstream)>;
        auto line = [prefix, emit](const std::string& text) { emit(prefix.empty() ? text : prefix + ": " + text); };
        EventHooks<O, F> hooks;
        hooks.receiveSubscription = [line](const SubscriptionPtr&) { line("receive subscription"); };
        hooks.receiveOutput = [line](const O& v) {
            std::ostringstream s;
            s << "receive value: (";
            detail::printValue(s, v);
            s << ")";
            line(s.str());
        };
        hooks.receiveCompletion = [line](const Completion<F>& c) {
            if (c.isFinished()) {
                line("receive finished");
                return;
            }
            std::ostringstream s;
            s << "receive error: (";
            detail::printValue(s, c.error());
            s << ")";
            line(s.str());
        };
        hooks.receiveCancel = [line] { line("receive cancel"); };
        hooks.receiveRequest = [line](Demand d) {
            std::ostringstream s;
            if (d.isUnlimited()) s << "request unlimited";
            else s << "request max: (" << *d.count() << ")";
            line(s.str());
        };
        return Publishers::Print<decltype(upstream)>{{std::move(upstream), std::move(hooks)}};
    });
}

} // namespace detail

// Writes one line per event to `out`, each starting with "<prefix>: " when a
// prefix is given: "receive subscription", "request unlimited", "request
// max: (n)", "receive value: (v)", "receive finished", "receive error: (e)",
// "receive cancel". Lines are written whole, so concurrent streams do not mix.
inline auto print(std::string prefix = {}, std::ostream& out = std::cout) {
    return detail::printEvents(std::move(prefix), [&out](const std::string& line) {
        static std::mutex outputLock;
        std::lock_guard lock(outputLock);
        out << line << '\n' << std::flush;
    });
}

// The same lines into a text stream of the caller's, which the operator keeps a copy of:
// each line is written, then "\n" on its own, as two writes. Events of concurrent
// subscriptions never split a line from its line break.
template <TextOutputStream Stream>
    requires std::is_copy_constructible_v<Stream>
auto print(std::string prefix, Stream stream) {
    struct Target {
        explicit Target(Stream s) : stream(std::move(s)) {}
        std::mutex lock;
        Stream stream;
    };
    auto target = std::make_shared<Target>(std::move(stream));
    return detail::printEvents(std::move(prefix), [target](const std::string& line) {
        std::lock_guard lock(target->lock);
        target->stream.write(line);
        target->stream.write("\n");
    });
}

} // namespace vx::combine
