#pragma once

#include <atomic>
#include <cstdint>

// What a forked child inherits of the layers, and what it does with it. A child of fork() is a copy of
// one thread of its parent: the parent's other threads (the logging queue's worker, the outbox's writer,
// the viewer client's sender, the capture's drain) do not exist there, and a lock one of them held stays
// held. So nothing the parent set up acts in a child: each layer records the process it was set up in
// and stands still elsewhere (its at-exit hooks and last actions do nothing, calls are dropped), and the
// descriptors it registered here are closed in the child as it starts. A child that execs starts afresh.
namespace vx::process_end {

namespace detail {
// How many forks lie between the program's start and this process: counted in each child as it starts.
inline std::atomic<std::uint64_t> forks{0};
}  // namespace detail

// The process something was set up in.
class OwningProcess {
public:
    OwningProcess() noexcept : forks_(detail::forks.load()) {}
    // False in a forked child (of any depth). One atomic load, inline: cheap enough for every log call.
    bool isCurrent() const noexcept { return detail::forks.load(std::memory_order_relaxed) == forks_; }

private:
    std::uint64_t forks_;
};

// `fd` is closed in every forked child as it starts (before fork() returns there), as Linux has no
// close-on-fork flag; forget it before closing it here. Room for 16; false when there is none.
bool closeInForkedChildren(int fd) noexcept;
void forgetInForkedChildren(int fd) noexcept;

// Puts /dev/null (read-only on 0, write-only on 1 and 2) on each of 0, 1 and 2 that is closed, so that
// no descriptor opened later takes its place: the first ones anybody opens (an outbox's report, a
// socket) would otherwise get the program's reads of stdin and writes to stdout and stderr. Done for
// every program of these layers before main begins; one that closes them itself later has its own
// reasons, and the layers' descriptors still keep off them (below).
void holdTheStandardStreams() noexcept;

// A descriptor of ours must never sit on 0, 1 or 2, where the program's own reads and writes would reach
// it: `fd` itself when it is above them, otherwise a close-on-exec duplicate above them (closing `fd`);
// -1 when there is none to be had (`fd` closed too). -1 stays -1.
int aboveStandardStreams(int fd) noexcept;

}  // namespace vx::process_end
