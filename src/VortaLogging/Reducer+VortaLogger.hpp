#pragma once

#include <memory>
#include <utility>

#include "VortaLogging/Dep+VortaLogger.hpp"
#include "VortaLogging/LogDump.hpp"
#include "VortaLogging/VortaLogger.hpp"
#include "combine/Deferred.hpp"
#include "combine/Empty.hpp"
#include "dependencies/Dependency.hpp"
#include "dependencies/WithDependencies.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "reducer/Reducer.hpp"
#include "reflection/AnyValue.hpp"

namespace vx {

// A new serial queue for one logged reducer: "com.morvane.VortaCopyTranslator.SMA.logger".
dispatch::DispatchQueue makeReducerLogQueue();

// The text of one reduced action: "received action:\n", the action's dump (indent 2), "\n", then
// what changed in the state and "\n", or "  (No state changes)\n".
std::string reducerChangeText(const reflection::AnyValue& action, const reflection::AnyValue& before,
                              const reflection::AnyValue& after);

// The logging step of one reduced action, on the reducer's log queue: builds the text, queues it as
// a debug record of category reducerLog, and with `print` also writes it and a line break to stdout
// in one write, each of its lines as logging::displayText shows it.
void logReducerChange(const VortaLogger& logger, const reflection::AnyValue& action,
                      const reflection::AnyValue& before, const reflection::AnyValue& after, bool print);

// Wraps a reducer and logs, for every action it reduces, the action and what it changed in the
// state. The reducer's thread only copies the action and the states; dumping and diffing happen on
// the wrapper's own serial queue, once the effect is subscribed, and the record then goes through
// the logging queue. Copies of the wrapper share its queue.
template <reducer::Reducer Base>
class LogChangesReducer {
public:
    using State = typename Base::State;
    using Action = typename Base::Action;

    // The logger is the `logger` dependency of the values in force now.
    LogChangesReducer(Base base, bool print)
        : base(std::move(base)), print(print), logQueue(makeReducerLogQueue()) {}

    // The base's effect merged with one that, each time it is subscribed, hands the logging step to
    // the log queue and finishes at once, sending no action.
    reducer::Effect<Action> reduce(State& state, const Action& action) const {
        State before = state;
        reducer::Effect<Action> effect = base.reduce(state, action);
        auto change = std::make_shared<const Change>(Change{action, std::move(before), state});
        return effect.merge(reducer::Effect<Action>::publisher(
            // Of the reducer, the step needs only its logger, flag and queue.
            combine::Deferred{[change = std::move(change), logger = _logger, print = print, queue = logQueue] {
                queue.async([change, logger, print] {
                    logReducerChange(logger.get(), reflection::AnyValue::aliasing(change, change->action),
                                     reflection::AnyValue::aliasing(change, change->before),
                                     reflection::AnyValue::aliasing(change, change->after), print);
                });
                return combine::Empty<Action, combine::Never>{};
            }}));
    }

    deps::Dependency<VortaLoggerKey> _logger;
    Base base;
    bool print;
    dispatch::DispatchQueue logQueue;

private:
    struct Change {
        Action action;
        State before;
        State after;
    };
};

// The reducer wrapped in a LogChangesReducer whose logger's level is set to `level` first. With the
// root handler the level is the process's: this sets and saves it for every logger.
template <reducer::Reducer R>
LogChangesReducer<R> logChanges(R reducer, LogLevel level, bool print = false) {
    return deps::withDependencies(
        [level](deps::DependencyValues& values) {
            VortaLogger logger = vx::logger(values);
            logger.setLogLevel(level);
            vx::logger.set(values, std::move(logger));
        },
        [&] { return LogChangesReducer<R>(std::move(reducer), print); });
}

}  // namespace vx
