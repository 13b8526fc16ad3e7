#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "process_end/OwningProcess.hpp"
#include "remote_log_viewer/Transport.hpp"
#include "remote_log_viewer/Wire.hpp"

namespace vx::remote_log_viewer {

// The option word's bits.
enum Option : std::uint32_t {
    consoleOutput = 1,       // unconnected: one line per message on stderr instead of keeping it
    holdUntilConnected = 2,  // unconnected: keep messages for a later viewer; otherwise discard them
    discoverViewers = 4,     // look for the viewer's socket at the first message, then at most once per retry
    localDomainOnly = 8,     // kept in the word: nothing beyond this user on this machine is ever reached
    secureConnection = 16,   // kept in the word: the uid-checked socket is private already
    captureConsole = 32,     // fds 1 and 2 become pipes; each line is also sent (tags "stdout", "stderr")
    peerToPeer = 64,         // kept in the word, as localDomainOnly
};

class ConsoleCapture;

// Queues messages and sends them to a viewer on a sender thread of its own. log() evaluates nothing
// further, takes one short lock and returns: it never waits on the viewer.
// In a forked child the client is its parent's and does nothing: its sender does not exist there, and a
// lock the parent's threads held stays held. Messages logged there are dropped, its exit sends nothing.
// A child must not destroy its parent's client either (shared() never is): a condition the sender was
// waiting on at the fork cannot be destroyed there.
class Client {
public:
    static constexpr std::uint32_t defaultOptions = 126;  // every bit but consoleOutput
    // Without a buffer limit, held text is capped here, oldest dropped first.
    static constexpr std::size_t heldTextCap = std::size_t{16} << 20;

    explicit Client(std::shared_ptr<Transport> transport,
                    std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The process's one default connection, to the viewer's socket; never destroyed.
    static Client& shared();

    // consoleOutput clears captureConsole.
    void setOptions(std::uint32_t word);
    std::uint32_t options() const;
    // At most `limit` unsent messages are kept, the oldest dropped first.
    void setBufferLimit(std::size_t limit);
    std::optional<std::size_t> bufferLimit() const;

    void log(std::string_view tag, int level, std::string message, std::string_view file, std::int64_t line,
             std::string_view function);

    struct Status {
        bool connected = false;
        std::size_t held = 0;       // messages not sent yet
        std::size_t heldBytes = 0;  // their text
        std::uint64_t dropped = 0;  // lost and not reported to a viewer yet
    };
    Status status() const;

    // Waits until a viewer is connected and has been sent everything; false when the time passes first.
    bool waitUntilSent(std::chrono::milliseconds timeout);

private:
    struct Held {
        LogMessage message;
        std::size_t bytes;
    };
    void run();
    void flushWhileConnected(std::chrono::milliseconds timeout);
    void keep(LogMessage message);  // under mutex_
    void dropOverLimit();           // under mutex_
    void applyCapture();
    void lostConnection();          // under mutex_

    // The process that made it; every call elsewhere returns at once.
    bool here() const noexcept { return owner_.isCurrent(); }

    const process_end::OwningProcess owner_;
    const std::shared_ptr<Transport> transport_;
    const std::chrono::milliseconds retryInterval_;
    const std::int64_t pid_;
    const std::string process_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable sent_;
    std::uint32_t options_ = defaultOptions;
    std::optional<std::size_t> bufferLimit_;
    bool started_ = false;  // a first message was logged
    bool connected_ = false;
    bool stopping_ = false;
    bool senderWaiting_ = false;
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::uint64_t nextSeq_ = 1;
    std::deque<Held> held_;
    std::size_t heldBytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::size_t sending_ = 0;  // messages of the batch being written, off the queue

    std::mutex captureMutex_;  // orders starting and stopping the capture; never taken under mutex_
    std::unique_ptr<ConsoleCapture> capture_;

    std::thread sender_;
};

}  // namespace vx::remote_log_viewer
