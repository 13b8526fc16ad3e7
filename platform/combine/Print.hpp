#pragma once

#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

#include "combine/HandleEvents.hpp"

namespace vx::combine {
namespace detail {

template <class T>
void printValue(std::ostream& os, const T& value) {
    if constexpr (requires { os << value; }) os << value;
    else os << "?";
}

} // namespace detail

namespace Publishers {

// print()'s own type: it behaves as handleEvents, but is a publisher of its
// own so that traits can tell the two apart.
template <class Upstream>
struct Print : HandleEvents<Upstream> {};

} // namespace Publishers

// Writes one line per event to `out`, each starting with "<prefix>: " when a
// prefix is given: "receive subscription", "request unlimited", "request
// max: (n)", "receive value: (v)", "receive finished", "receive error: (e)",
// "receive cancel". Lines are written whole, so concurrent streams do not mix.
inline auto print(std::string prefix = {}, std::ostream& out = std::cout) {
    return pipe([prefix = std::move(prefix), &out](auto upstream) {
        using O = OutputOf<decltype(upstream)>;
        using F = FailureOf<decltype(upstream)>;
        auto line = [prefix, &out](const std::string& text) {
            static std::mutex outputLock;
            std::ostringstream s;
            if (!prefix.empty()) s << prefix << ": ";
            s << text << '\n';
            std::lock_guard lock(outputLock);
            out << s.str() << std::flush;
        };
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

} // namespace vx::combine
