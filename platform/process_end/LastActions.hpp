#pragma once

#include <chrono>
#include <cstddef>

// The ways a process ends, and what of its logging each keeps:
//
// | ending                                         | what runs                      | kept                           |
// |------------------------------------------------|--------------------------------|--------------------------------|
// | return from main, exit(), quick_exit()         | the layers' exit hooks         | everything, within their waits |
// | every signal whose default action ends the     | the last actions, then the     | what the console capture's     |
// | process: the faults SIGILL, SIGTRAP, SIGABRT,  | signal's default action: the   | pipes hold; the crash reports  |
// | SIGBUS, SIGFPE, SIGSEGV, SIGSYS; SIGHUP,       | exit status and the core stay  | already handed to the outbox   |
// | SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2,    | the signal's                   |                                |
// | SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,    |                                |                                |
// | SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGPIPE and the   |                                |                                |
// | real-time signals; abort(); std::terminate; a  |                                |                                |
// | stack overflow on a thread with an alternate   |                                |                                |
// | stack                                          |                                |                                |
// | _exit(), SIGKILL, a stack overflow on a thread | nothing                        | nothing of the below           |
// | without an alternate stack                     |                                |                                |
// | exec() without a fork, outside the launcher    | nothing                        | nothing of the below; the new  |
// |                                                |                                | program writes into pipes that |
// |                                                |                                | nobody reads any more          |
//
// Neither a signal nor _exit() keeps records still waiting on the logging queue or messages not yet sent
// to a viewer: only an exit waits for those. _exit() and SIGKILL also lose what the console capture's
// pipes hold (the output the program wrote last) and the reports an outbox has not written yet.
//
// A signal other than a fault that the program handles itself reaches its handler without the last
// actions; one it ignores stays ignored. A fault meets the last actions first and then the handler that
// was there before.
namespace vx::process_end {

// Registers `hook` for both ways a process exits on purpose: exit() (a return from main too) and
// quick_exit(), whose hooks are its own. False when either has no room.
bool atEveryExit(void (*hook)()) noexcept;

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
// signal stack, and the ending signals sent to the process (all but the faults, SIGPIPE and SIGXFSZ,
// which the thread's own calls raise) kept off it, so that the last actions never wait for the very
// thread they run on. Those stay pending while every thread of the process blocks them, as after the
// main thread has ended with pthread_exit().
void prepareLayerThread() noexcept;

}  // namespace vx::process_end
