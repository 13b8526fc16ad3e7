#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "process_end/OwningProcess.hpp"

namespace vx::remote_log_viewer {

// Writes every byte to fd, going on after interruptions; gives up silently when the descriptor fails,
// as there is nowhere else to report it.
void writeAll(int fd, std::string_view bytes) noexcept;

// Turns fds 1 and 2 into pipes. A drain thread forwards every byte to the original descriptors and
// hands each line, without its "\n", to `line` with the tag "stdout" or "stderr". `line` must
// never wait on anything slow: a full pipe would stall every writer in the process.
// Stopping (the destructor, or the exit of the process) puts the original descriptors back and
// forwards what the pipes still hold; when children still hold a pipe, a forked process of its own
// forwards their output until the last of them has closed it. Programs started through the
// launcher meanwhile write to the original descriptors directly. A descriptor 1 or 2 that was closed
// at the start becomes /dev/null: none of the capture's own descriptors ever sits on 0, 1 or 2.
// A process that ends by a signal or std::terminate (process_end/LastActions.hpp lists them, and what
// _exit() loses) puts the original descriptors back and forwards what the drain holds and the pipes
// hold, without ever blocking on an original nobody reads, then ends by the same signal.
// A forked child writes into the parent's pipes like any child, and nothing of the capture acts there:
// its exit and crashes leave the parent's capture alone, and the pipes' read ends are closed in it.
class ConsoleCapture {
public:
    using LineSink = std::function<void(std::string_view tag, std::string line)>;
    // A line longer than this is handed on in pieces.
    static constexpr std::size_t maxLine = 64 * 1024;

    explicit ConsoleCapture(LineSink line);  // throws std::system_error when the pipes cannot be made
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    void stop() noexcept;

private:
    static void stopAtExit() noexcept;

    struct Stream {
        explicit Stream(int fd) : target(fd) {}
        int target;        // 1 or 2
        int original = -1; // a duplicate of what the target was
        int readEnd = -1;
        std::string partial;
        bool open = true;
    };
    void drain() noexcept;
    // Forwards and splits what one read brought: 1 after data, -1 when nothing is there now, 0 at end of
    // file or on an error.
    int pump(Stream& stream) noexcept;
    void flushPartial(Stream& stream) noexcept;

    const process_end::OwningProcess owner_;
    LineSink line_;
    Stream streams_[2];
    int stopRead_ = -1, stopWrite_ = -1;
    bool stopped_ = false;
    std::thread drainer_;
};

}  // namespace vx::remote_log_viewer
