/*
 * Builds clients of a notification center. Live clients forward each call to the center held in a
 * box, and the no-op client does nothing. notifications() turns observer callbacks into an
 * asynchronous stream that removes its observer when the stream ends. Live and preview share one
 * client built on first use; test builds its own client over the same default center.
 */
#include "VXDependencies/Dep+NotificationCenter.hpp"

#include <utility>

#include "combine/Map.hpp"
#include "Util/Combine/Ext+Publisher.hpp"

namespace vx::NotificationCenter {

namespace {

std::optional<std::string> rawName(const std::optional<Dependency::Name>& name) {
    if (!name) return std::nullopt;
    return name->rawValue;
}

}  // namespace

// The box guards only the reference to the center: calls on the center, which is
// thread-safe, run outside its lock, so observers never run under it and a call from
// another thread never waits for a post to end.
Dependency Dependency::live(const std::function<std::shared_ptr<notifications::NotificationCenter>()>& makeCenter) {
    // makeCenter runs here, while the box is built.
    auto box = combine::lockProtectedBox([&] { return makeCenter(); });
    Dependency client;
    // File and line are accepted but not passed on to the center.
    client._post = [box](const Name& name, const Object& object,
                         const std::optional<notifications::UserInfo>& userInfo, const char*, std::uint32_t) {
        box->uncheckedValue()->post(name.rawValue, object, userInfo);
    };
    client._addObserver = [box](const ObserverPtr& observer, const std::string& selector,
                                const std::optional<Name>& name, const Object& object, const char*, std::uint32_t) {
        box->uncheckedValue()->addObserver(observer, selector, rawName(name), object);
    };
    client._removeObserver = [box](const ObserverPtr& observer, const std::optional<Name>& name, const Object& object,
                                   const char*, std::uint32_t) {
        // The center is handed the observer's raw pointer here.
        box->uncheckedValue()->removeObserver(observer.get(), rawName(name), object);
    };
    client._publisher = [box](const Name& name, const Object& object, const char*, std::uint32_t) {
        return box->uncheckedValue()->publisher(name.rawValue, object) |
               combine::map([](notifications::Notification notification) {
                   // Each notification is moved into a box of its own, which is the publisher's
                   // output type.
                   return combine::lockProtectedBox([&] { return std::move(notification); });
               }) |
               combine::eraseToAnyPublisher();
    };
    return client;
}

const Dependency& Dependency::noop() {
    // A function-local static, built once; the lambdas fill _post, _addObserver, _removeObserver
    // and _publisher in that order.
    static const Dependency client{
        [](const Name&, const Object&, const std::optional<notifications::UserInfo>&, const char*, std::uint32_t) {},
        [](const ObserverPtr&, const std::string&, const std::optional<Name>&, const Object&, const char*,
           std::uint32_t) {},
        [](const ObserverPtr&, const std::optional<Name>&, const Object&, const char*, std::uint32_t) {},
        [](const Name&, const Object&, const char*, std::uint32_t) {
            return anyPublisher::empty<NotificationBox, combine::Never>();
        },
    };
    return client;
}

Dependency Dependency::liveValue() {
    // Built on the first call; every copy returned shares its box and so its center.
    static const Dependency client = live([] { return notifications::NotificationCenter::defaultCenter(); });
    return client;
}

Dependency Dependency::previewValue() { return liveValue(); }

Dependency Dependency::testValue() {
    // A separate static, so test clients have their own box over the same default center.
    static const Dependency client = live([] { return notifications::NotificationCenter::defaultCenter(); });
    return client;
}

tasks::AsyncStream<notifications::Notification> Dependency::notifications(const Name& name, const Object& object,
                                                                          std::source_location at) const {
    using Stream = tasks::AsyncStream<notifications::Notification>;
    // bufferingNewest(0) keeps nothing: a notification yielded while no consumer is waiting is
    // dropped.
    return Stream(
        [&](Stream::Continuation continuation) {
            // Owned by the termination handler below, so it stays alive until the stream ends.
            auto observer = std::make_shared<Observer>(continuation);
            _addObserver(observer, Observer::selector, name, object, at.file_name(), at.line());
            // The client is copied, so removal does not need this object to outlive the stream;
            // the removal reports its own location, not the caller's.
            continuation.onTermination([client = *this, observer, name, object] {
                const auto here = std::source_location::current();
                client._removeObserver(observer, name, object, here.file_name(), here.line());
            });
        },
        tasks::BufferingPolicy::bufferingNewest(0));
}

}  // namespace vx::NotificationCenter
