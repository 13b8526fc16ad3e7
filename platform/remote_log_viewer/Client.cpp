#include "remote_log_viewer/Client.hpp"

#include <pthread.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "process_end/LastActions.hpp"
#include "remote_log_viewer/ConsoleCapture.hpp"

namespace vx::remote_log_viewer {

namespace {

std::size_t textSize(const LogMessage& m) {
    return m.tag.size() + m.message.size() + m.file.size() + m.function.size();
}

}  // namespace

Client::Client(std::shared_ptr<Transport> transport, std::chrono::milliseconds retryInterval)
    : transport_(std::move(transport)),
      retryInterval_(retryInterval),
      pid_(::getpid()),
      process_(program_invocation_short_name),
      sender_([this] { run(); }) {}

Client::~Client() {
    if (!here()) {
        sender_.detach();  // the parent's thread, not this process's
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;  // from here on no capture starts
    }
    {
        std::lock_guard lock(captureMutex_);
        capture_.reset();
    }
    wake_.notify_all();
    sender_.join();
    transport_->disconnect();
}

Client& Client::shared() {
    static Client* const client = [] {
        std::string path;
        try {
            path = viewerSocketPath(false);
        } catch (const std::exception&) {
            // An unusable runtime folder: the client keeps and drops messages, but never connects.
        }
        auto* made = new Client(std::make_shared<SocketTransport>(std::move(path)));
        // A viewer that is connected gets the last messages of an exiting process, within a bound.
        process_end::atEveryExit([] { shared().flushWhileConnected(std::chrono::milliseconds(500)); });
        return made;
    }();
    return *client;
}

void Client::setOptions(std::uint32_t word) {
    if (!here()) return;
    if (word & consoleOutput) word &= ~std::uint32_t{captureConsole};
    {
        std::lock_guard lock(mutex_);
        options_ = word;
    }
    wake_.notify_all();
    applyCapture();
}

std::uint32_t Client::options() const {
    if (!here()) return 0;
    std::lock_guard lock(mutex_);
    return options_;
}

void Client::setBufferLimit(std::size_t limit) {
    if (!here()) return;
    std::lock_guard lock(mutex_);
    bufferLimit_ = limit;
    dropOverLimit();
}

std::optional<std::size_t> Client::bufferLimit() const {
    if (!here()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return bufferLimit_;
}

void Client::log(std::string_view tag, int level, std::string message, std::string_view file, std::int64_t line,
                 std::string_view function) {
    if (!here()) return;
    // Process name and pid are the client's own: filled in when a message is sent or printed.
    LogMessage m;
    m.time = std::chrono::system_clock::now();
    m.tag = tag;
    m.level = level;
    m.message = std::move(message);
    m.file = file;
    m.line = line;
    m.function = function;
    bool first = false;
    bool print = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        m.seq = nextSeq_++;
        if (!started_) {
            started_ = true;
            first = true;
            nextAttempt_ = std::chrono::steady_clock::now();
        }
        if (connected_) {
            keep(std::move(m));
        } else if (options_ & consoleOutput) {
            print = true;
        } else if (options_ & holdUntilConnected) {
            keep(std::move(m));
        }
        // Unconnected, the sender has nothing to do with a message, except to start looking for a viewer.
        wake = senderWaiting_ && (connected_ || first);
    }
    if (wake) wake_.notify_one();
    if (print) {
        m.pid = pid_;
        m.process = process_;
        writeAll(STDERR_FILENO, displayLine(m) + "\n");
    }
    if (first) applyCapture();
}

void Client::keep(LogMessage message) {
    const std::size_t bytes = textSize(message);
    held_.push_back({std::move(message), bytes});
    heldBytes_ += bytes;
    dropOverLimit();
}

void Client::dropOverLimit() {
    // A process that never meets a viewer must not keep everything it ever logged.
    while (bufferLimit_ ? held_.size() > *bufferLimit_ : heldBytes_ > heldTextCap) {
        heldBytes_ -= held_.front().bytes;
        held_.pop_front();
        ++dropped_;
    }
}

Client::Status Client::status() const {
    if (!here()) return {};
    std::lock_guard lock(mutex_);
    return {connected_, held_.size(), heldBytes_, dropped_};
}

bool Client::waitUntilSent(std::chrono::milliseconds timeout) {
    if (!here()) return false;
    std::unique_lock lock(mutex_);
    return sent_.wait_for(lock, timeout, [this] { return connected_ && held_.empty() && sending_ == 0 && dropped_ == 0; });
}

void Client::flushWhileConnected(std::chrono::milliseconds timeout) {
    if (!here()) return;
    std::unique_lock lock(mutex_);
    sent_.wait_for(lock, timeout, [this] { return !connected_ || (held_.empty() && sending_ == 0 && dropped_ == 0); });
}

void Client::applyCapture() {
    std::lock_guard captureLock(captureMutex_);
    bool wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = started_ && (options_ & captureConsole) && !stopping_;
    }
    if (wanted && !capture_) {
        try {
            capture_ = std::make_unique<ConsoleCapture>([this](std::string_view tag, std::string line) {
                log(tag, 3, std::move(line), "", 0, "");
            });
        } catch (const std::exception&) {
            // No pipes to be had: the console stays as it is.
        }
    } else if (!wanted && capture_) {
        capture_.reset();
    }
}

void Client::lostConnection() {
    transport_->disconnect();
    connected_ = false;
    sent_.notify_all();
    nextAttempt_ = std::chrono::steady_clock::now() + retryInterval_;
    if (!(options_ & holdUntilConnected)) {
        dropped_ += held_.size();
        held_.clear();
        heldBytes_ = 0;
    }
}

void Client::run() {
    ::pthread_setname_np(::pthread_self(), "vx.viewer-send");
    process_end::prepareLayerThread();
    constexpr std::size_t batchSize = 512;
    std::unique_lock lock(mutex_);
    // Waits for a wake-up, a deadline or a time-out; log() wakes the sender only while it waits.
    auto wait = [&](auto&& waitOnce) {
        senderWaiting_ = true;
        const auto result = waitOnce();
        senderWaiting_ = false;
        return result;
    };
    while (!stopping_) {
        if (!connected_) {
            const bool discover = started_ && (options_ & discoverViewers);
            if (!discover) {
                wait([&] { wake_.wait(lock); return 0; });
                continue;
            }
            if (std::chrono::steady_clock::now() < nextAttempt_) {
                wait([&] { return wake_.wait_until(lock, nextAttempt_); });
                continue;
            }
            nextAttempt_ = std::chrono::steady_clock::now() + retryInterval_;
            lock.unlock();
            const bool connected = transport_->connect();
            lock.lock();
            connected_ = connected;
            continue;
        }
        if (held_.empty() && dropped_ == 0) {
            sent_.notify_all();
            if (wait([&] { return wake_.wait_for(lock, retryInterval_); }) == std::cv_status::timeout &&
                held_.empty()) {
                // Idle: look now and then whether the viewer is still there.
                lock.unlock();
                const bool alive = transport_->alive();
                lock.lock();
                if (!alive) lostConnection();
            }
            continue;
        }
        // The batch leaves the queue while it is sent, and goes back to its front if that fails.
        const std::uint64_t droppedSent = dropped_;
        std::vector<Held> batch;
        while (!held_.empty() && batch.size() < batchSize) {
            heldBytes_ -= held_.front().bytes;
            batch.push_back(std::move(held_.front()));
            held_.pop_front();
        }
        // Until the write returns, the batch is neither held nor sent: waiters for "sent" must not see an empty queue as done.
        sending_ = batch.size();
        lock.unlock();
        std::string bytes;
        if (droppedSent > 0) bytes += encode(DroppedMessages{droppedSent, pid_, process_});
        std::uint64_t refused = 0;
        for (Held& held : batch) {
            held.message.pid = pid_;
            held.message.process = process_;
            std::string line = encode(held.message);
            // The viewer would close the connection on it, and it would go back to the queue's front for ever.
            if (!fitsALine(line)) {
                ++refused;
                held.message.seq = 0;  // marks it: never put back (numbers start at 1)
                continue;
            }
            bytes += line;
        }
        std::erase_if(batch, [](const Held& held) { return held.message.seq == 0; });
        const bool ok = transport_->send(bytes);
        lock.lock();
        sending_ = 0;
        dropped_ += refused;
        if (ok) {
            dropped_ -= droppedSent;
        } else {
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                heldBytes_ += it->bytes;
                held_.push_front(std::move(*it));
            }
            dropOverLimit();
            lostConnection();
        }
        if (held_.empty() && dropped_ == 0) sent_.notify_all();
    }
}

}  // namespace vx::remote_log_viewer
