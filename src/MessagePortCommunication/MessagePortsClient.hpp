#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "MessagePortCommunication/MessagePorts.hpp"
#include "Util/Combine/Single.hpp"

namespace vx::MessagePorts {

// Sends payloads to a port that another process serves, and hands back the reply. A value: it holds only
// the port name, and every exchange opens and closes its own connection.
class Client {
public:
    // Why an exchange gave no reply.
    class Error : public std::exception {
    public:
        // The send or the wait for the reply ended with this status (the transport's status numbers:
        // -1 send time-out, -2 receive time-out, -4 transport error, -5 the port became invalid).
        static Error resultCode(std::int32_t status);
        // No port of that name could be reached: nobody serves it, or its socket is stale.
        static Error noPort();

        // The status of a `resultCode`; absent for `noPort`.
        std::optional<std::int32_t> resultCodeStatus() const noexcept;
        bool isNoPort() const noexcept { return std::holds_alternative<NoPort>(value_); }

        const char* what() const noexcept override { return message_.c_str(); }

        friend bool operator==(const Error& a, const Error& b) noexcept { return a.value_ == b.value_; }

    private:
        struct ResultCode {
            std::int32_t status;
            friend bool operator==(ResultCode, ResultCode) = default;
        };
        struct NoPort {
            friend bool operator==(NoPort, NoPort) = default;
        };
        explicit Error(std::variant<ResultCode, NoPort> value);

        std::variant<ResultCode, NoPort> value_;
        std::string message_;
    };

    // The message id every request carries.
    static constexpr std::int32_t messageID = 1;
    // How long the port may make no progress: in taking the request, and then in giving the reply (its
    // handling included). A port that takes a large request slowly but steadily is never given up.
    static constexpr std::chrono::milliseconds sendTimeout{1000};
    static constexpr std::chrono::milliseconds receiveTimeout{1000};

    explicit Client(Name name) : name(std::move(name)) {}

    Name name;

    // Sends `payload` (an absent payload goes out as zero bytes) and waits for the reply, giving up when
    // the port takes no more of the request for sendTimeout, or gives no more of the reply for
    // receiveTimeout. Returns the reply bytes, or nothing for a reply without data. Throws Error.
    // Waits plainly: nothing else of the calling thread's run loop runs meanwhile.
    std::optional<Bytes> request(const std::optional<Bytes>& payload) const;

    // Sends `payload` as request() does, on a new thread of its own: the message is on its way when the
    // call returns, whether or not anybody subscribes or keeps the stream. A subscriber receives the reply
    // (or its absence) and finished, or the Error, on the run loop of the calling thread, which must
    // run for the delivery.
    Publishers::Single<std::optional<Bytes>, Error> send(std::optional<Bytes> payload) const;

    // The outcome of one exchange on a thread of its own.
    struct Outcome {
        std::optional<Bytes> reply;
        std::optional<Error> error;
    };

    // Starts `request(payload)` on a new thread of its own and returns at once; the thread hands the
    // outcome to `completion` (on that thread) and ends. When no thread can be started, `completion` gets
    // resultCode(-4) on the calling thread.
    void requestOnOwnThread(std::optional<Bytes> payload, std::function<void(Outcome)> completion) const;

    // Send threads started and not yet ended, in the whole process.
    static std::size_t sendsInFlight() noexcept;
    // Waits until no send thread is left, at most `timeout`; true when none is left. For an orderly
    // shutdown and for tests.
    static bool waitUntilNoSendsInFlight(std::chrono::milliseconds timeout);
};

}  // namespace vx::MessagePorts
