#pragma once

#include <chrono>
#include <cstddef>

// The ways a process ends, and what of its logging each keeps:
//
// | ending                                         | what runs                      | kept                           |
// |------------------------------------------------|--------------------------------|--------------------------------|
// | return from main, exit()                       | the layers' at-exit hooks      | everything, within their waits |
// | SIGHUP, SIGINT, SIGTERM; the core-dumping      | the last actions, then the     | what the console capture's     |
// | signals SIGQUIT, SIGILL, SIGTRAP, SIGABRT,     | signal's default action: the   | pipes hold; the crash reports  |
// | SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGXCPU,      | exit status and the core stay  | already handed to the outbox   |
// | SIGXFSZ; abort(); std::terminate; a stack      | the signal's                   |                                |
// | overflow on a thread with an alternate stack   |                                |                                |
// | _exit(), SIGKILL, a stack overflow on a thread | nothing                        | nothing of the below           |
// | without an alternate stack                     |                                |                                |
//
// Neither a signal nor _exit() keeps records still waiting on the logging queue or messages not yet sent
// to a viewer: only an exit waits for those. _exit() and SIGKILL also lose what the console capture's
// pipes hold (the output the program wrote last) and the reports an outbox has not written yet.
//
// A SIGHUP, SIGINT or SIGTERM that the program handles itself reaches its handler without the last
// actions; one it ignores stays ignored. A fault (any other of the signals above) meets the last actions
// first and then the handler that was there before.
namespace vx::process_end {

// What a layer does for a process that ends by a signal: async-signal-safe, bounded by patience (below),
// on whichever thread the signal reached, on an alternate stack if that thread has one.
using LastAction = void (*)() noexcept;

// Adds `action` for this process; the first call installs the signal and terminate handlers. The actions
// run once, in the order they were added, and never in a forked child (the state they act on is the
// parent's). At most 8 actions; false when there is no room.
bool addLastAction(LastAction action);

// While the last actions run, a wait gives up once this much time has passed with nothing moving: a
// slow reader of stderr delays the end as long as it keeps reading, one that stopped only this long.
inline constexpr std::chrono::milliseconds patience{2000};

// For the last actions: tells the crash path that something moved (a write went through), and whether
// the patience has run out since anything last did. Async-signal-safe.
void noteProgress() noexcept;
bool outOfPatience() noexcept;
// Milliseconds of patience left, for poll(); 0 once it has run out.
int patienceLeftMs() noexcept;

// Writes `size` bytes to `fd` without ever blocking: for a pipe, a terminal or a socket nobody reads,
// it waits for room only within the patience. Never raises SIGPIPE. Async-signal-safe. False when not
// everything was written.
bool writeOnTheWayOut(int fd, const char* data, std::size_t size) noexcept;

// For every thread these layers start, first thing on it (cheap after the first call): an alternate
// signal stack, and SIGHUP, SIGINT, SIGTERM and SIGQUIT sent to the process kept off it, so that the
// last actions never wait for the very thread they run on. Those four stay pending while every thread
// of the process blocks them, as after the main thread has ended with pthread_exit().
void prepareLayerThread() noexcept;

}  // namespace vx::process_end
