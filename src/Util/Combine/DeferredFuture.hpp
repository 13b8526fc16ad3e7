#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Util/Combine/CancellationToken.hpp"
#include "Util/Combine/Result.hpp"
#include "Util/Combine/SingleMarkers.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Deferred.hpp"
#include "combine/Future.hpp"
#include "combine/HandleEvents.hpp"
#include "combine/Scheduler.hpp"

namespace vx::Publishers {

// One run of some work per subscriber, on a scheduler, delivering its one result:
// nothing runs before somebody subscribes, and the work gets a cancellation token that
// is cancelled when its subscriber cancels. Every subscription has its own token, so
// cancelling one never stops another.
template <class O, class F>
class DeferredFuture {
public:
    using Output = O;
    using Failure = F;
    using Token = std::shared_ptr<CancellationToken>;
    // The work reports its outcome here; the first report decides, later ones are ignored.
    using Promise = std::function<void(vx::Result<O, F>)>;

    // Work that reports through the promise, at any time, from any thread.
    template <combine::Scheduler S, class Work>
        requires std::is_invocable_v<Work&, const Token&, Promise>
    DeferredFuture(S scheduler, Work work) : upstream(makeUpstream(std::move(scheduler), std::move(work))) {}

    // Work that returns its outcome, or nothing: then its subscriber waits for ever.
    template <combine::Scheduler S, class Work>
        requires std::is_same_v<std::invoke_result_t<Work&, const Token&>, std::optional<vx::Result<O, F>>>
    DeferredFuture(S scheduler, Work work)
        : DeferredFuture(std::move(scheduler), [work = std::move(work)](const Token& token, const Promise& promise) mutable {
              if (auto outcome = work(token)) promise(std::move(*outcome));
          }) {}

    // Work that returns its outcome.
    template <combine::Scheduler S, class Work>
        requires std::is_same_v<std::invoke_result_t<Work&, const Token&>, vx::Result<O, F>>
    DeferredFuture(S scheduler, Work work)
        : DeferredFuture(std::move(scheduler), [work = std::move(work)](const Token& token, const Promise& promise) mutable {
              promise(work(token));
          }) {}

    void subscribe(combine::SubscriberPtr<O, F> subscriber) const { upstream.subscribe(std::move(subscriber)); }

    combine::AnyPublisher<O, F> upstream;

private:
    template <class S, class Work>
    static combine::AnyPublisher<O, F> makeUpstream(S scheduler, Work work) {
        auto shared = std::make_shared<Work>(std::move(work));
        return combine::Deferred{[scheduler = std::move(scheduler), shared] {
            auto token = std::make_shared<CancellationToken>();
            combine::Future<O, F> future([&](typename combine::Future<O, F>::Promise promise) {
                scheduler.schedule([shared, token, promise] {
                    (*shared)(token, Promise([promise](vx::Result<O, F> outcome) { fulfil(promise, std::move(outcome)); }));
                });
            });
            combine::EventHooks<O, F> hooks;
            hooks.receiveCancel = [token] { token->cancel(); };
            return combine::Publishers::HandleEvents<combine::Future<O, F>>{std::move(future), std::move(hooks)};
        }};
    }
};

// What a returning form's work gives: a Result, or an optional one.
template <class R>
struct DeferredWorkResult;
template <class T, class E>
struct DeferredWorkResult<vx::Result<T, E>> {
    using Success = T;
    using Failure = E;
};
template <class T, class E>
struct DeferredWorkResult<std::optional<vx::Result<T, E>>> : DeferredWorkResult<vx::Result<T, E>> {};

// The returning forms name their types through the work's result.
template <combine::Scheduler S, class Work,
          class R = DeferredWorkResult<std::invoke_result_t<Work&, const std::shared_ptr<CancellationToken>&>>>
DeferredFuture(S, Work) -> DeferredFuture<typename R::Success, typename R::Failure>;

}  // namespace vx::Publishers

namespace vx {

template <class O, class F>
struct SinglePublisherMarker<Publishers::DeferredFuture<O, F>> : std::true_type {};

}  // namespace vx
