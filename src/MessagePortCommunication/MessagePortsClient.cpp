#include "MessagePortCommunication/MessagePortsClient.hpp"

#include <pthread.h>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <span>
#include <system_error>
#include <thread>

#include "combine/AnyPublisher.hpp"
#include "combine/Future.hpp"
#include "combine/ReceiveOn.hpp"
#include "combine/RunLoopScheduler.hpp"
#include "message_port/SendRequest.hpp"

namespace vx::MessagePorts {

namespace {

std::string describe(std::int32_t status) {
    switch (status) {
    case -1:
        return "message port: send time-out (-1)";
    case -2:
        return "message port: receive time-out (-2)";
    case -4:
        return "message port: transport error (-4)";
    case -5:
        return "message port: port became invalid before the reply (-5)";
    default:
        return "message port: status " + std::to_string(status);
    }
}

// Counts the send threads, so that shutdown and tests can wait for them.
struct InFlight {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
};

InFlight& inFlight() {
    // Never destroyed: a send thread may still end while the process exits.
    static auto* const state = new InFlight;
    return *state;
}

}  // namespace

Client::Error::Error(std::variant<ResultCode, NoPort> value) : value_(value) {
    if (const auto* code = std::get_if<ResultCode>(&value_)) {
        message_ = describe(code->status);
    } else {
        message_ = "message port: no port of that name";
    }
}

Client::Error Client::Error::resultCode(std::int32_t status) { return Error(ResultCode{status}); }

Client::Error Client::Error::noPort() { return Error(NoPort{}); }

std::optional<std::int32_t> Client::Error::resultCodeStatus() const noexcept {
    if (const auto* code = std::get_if<ResultCode>(&value_)) {
        return code->status;
    }
    return std::nullopt;
}

std::optional<Bytes> Client::request(const std::optional<Bytes>& payload) const {
    // An absent payload still goes out as present zero bytes, as the desktop application expects data.
    static const std::uint8_t none = 0;
    const std::span<const std::uint8_t> bytes =
        payload ? std::span<const std::uint8_t>(payload->data(), payload->size())
                : std::span<const std::uint8_t>(&none, 0);
    msgport::SendResult result = msgport::sendRequest(name.rawValue, messageID, bytes, sendTimeout, receiveTimeout);
    switch (result.status) {
    case msgport::SendStatus::success:
        return std::move(result.reply);
    case msgport::SendStatus::portInvalid:
        // Nothing was sent: nobody serves the name.
        throw Error::noPort();
    default:
        throw Error::resultCode(result.code());
    }
}

void Client::requestOnOwnThread(std::optional<Bytes> payload, std::function<void(Outcome)> completion) const {
    auto& state = inFlight();
    {
        std::lock_guard lock(state.mutex);
        ++state.count;
    }
    // Shared with the thread, so that the completion is still at hand when no thread can be started.
    auto shared = std::make_shared<std::function<void(Outcome)>>(std::move(completion));
    try {
        std::thread([client = *this, payload = std::move(payload), shared]() mutable {
            ::pthread_setname_np(::pthread_self(), "vx.port-send");
            Outcome outcome;
            try {
                outcome.reply = client.request(payload);
            } catch (const Error& error) {
                outcome.error = error;
            }
            if (*shared) {
                (*shared)(std::move(outcome));
            }
            // Whatever the completion captured goes before the thread counts as ended.
            shared.reset();
            auto& s = inFlight();
            std::lock_guard lock(s.mutex);
            --s.count;
            s.changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(state.mutex);
            --state.count;
            state.changed.notify_all();
        }
        // Out of threads: the message cannot go out, which its sender learns as a transport error.
        if (*shared) {
            (*shared)(Outcome{std::nullopt, Error::resultCode(static_cast<std::int32_t>(
                                                  msgport::SendStatus::transportError))});
        }
    }
}

Publishers::Single<std::optional<Bytes>, Client::Error> Client::send(std::optional<Bytes> payload) const {
    using Reply = std::optional<Bytes>;
    const auto callerLoop = combine::RunLoopScheduler::current();
    combine::Future<Reply, Error> future([&](combine::Future<Reply, Error>::Promise promise) {
        requestOnOwnThread(std::move(payload), [promise](Outcome outcome) {
            if (outcome.error) {
                promise(combine::Completion<Error>::failure(std::move(*outcome.error)));
            } else {
                promise(std::move(outcome.reply));
            }
        });
    });
    // A future sends one value or fails, and moving the delivery keeps that.
    auto delivered = combine::eraseToAnyPublisher(std::move(future) | combine::receiveOn(callerLoop));
    return Publishers::Single<Reply, Error>(Publishers::UnsafeSingle<decltype(delivered)>(std::move(delivered)));
}

std::size_t Client::sendsInFlight() noexcept {
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    return state.count;
}

bool Client::waitUntilNoSendsInFlight(std::chrono::milliseconds timeout) {
    auto& state = inFlight();
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, timeout, [&] { return state.count == 0; });
}

}  // namespace vx::MessagePorts
