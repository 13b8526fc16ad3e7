#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "combine/AnyPublisher.hpp"
#include "combine/LockProtected.hpp"
#include "combine/Never.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "notifications/NotificationCenter.hpp"
#include "tasks/AsyncStream.hpp"
#include "Util/Extensions/Notification.hpp"

namespace vx {

// The client of the notification center (the platform layer's center stands in for it).
namespace NotificationCenter {

// Posts, observes and publishes notifications on a center; every call carries the
// caller's file and line. Its own dependency key: live and preview over the process's
// default center, test a second client over the same center.
struct Dependency {
    using Name = Notification::Name;
    using Object = std::shared_ptr<const void>;
    using ObserverPtr = std::shared_ptr<notifications::NotificationObserver>;
    using NotificationBox = std::shared_ptr<combine::LockProtected<notifications::Notification>>;

    std::function<void(const Name& name, const Object& object, const std::optional<notifications::UserInfo>& userInfo,
                       const char* file, std::uint32_t line)>
        _post;
    std::function<void(const ObserverPtr& observer, const std::string& selector, const std::optional<Name>& name,
                       const Object& object, const char* file, std::uint32_t line)>
        _addObserver;
    std::function<void(const ObserverPtr& observer, const std::optional<Name>& name, const Object& object,
                       const char* file, std::uint32_t line)>
        _removeObserver;
    std::function<combine::AnyPublisher<NotificationBox, combine::Never>(const Name& name, const Object& object,
                                                                          const char* file, std::uint32_t line)>
        _publisher;

    // A client over the center `makeCenter` yields; called once, here.
    static Dependency live(const std::function<std::shared_ptr<notifications::NotificationCenter>()>& makeCenter);
    // Does nothing; its publisher finishes at once without a value.
    static const Dependency& noop();

    static Dependency liveValue();
    static Dependency previewValue();
    static Dependency testValue();

    void post(const Name& name, const Object& object = nullptr,
              const std::optional<notifications::UserInfo>& userInfo = std::nullopt,
              std::source_location at = std::source_location::current()) const {
        _post(name, object, userInfo, at.file_name(), at.line());
    }
    void addObserver(const ObserverPtr& observer, const std::string& selector, const std::optional<Name>& name,
                     const Object& object, std::source_location at = std::source_location::current()) const {
        _addObserver(observer, selector, name, object, at.file_name(), at.line());
    }
    void removeObserver(const ObserverPtr& observer, const std::optional<Name>& name = std::nullopt,
                        const Object& object = nullptr,
                        std::source_location at = std::source_location::current()) const {
        _removeObserver(observer, name, object, at.file_name(), at.line());
    }
    combine::AnyPublisher<NotificationBox, combine::Never> publisher(
        const Name& name, const Object& object = nullptr,
        std::source_location at = std::source_location::current()) const {
        return _publisher(name, object, at.file_name(), at.line());
    }

    // What the stream of notifications() registers with the center: it hands each
    // notification to the stream. Only the stream's termination handler holds it.
    class Observer final : public notifications::NotificationObserver {
    public:
        static constexpr const char* selector = "onNotificationWithNotification:";

        explicit Observer(tasks::AsyncStream<notifications::Notification>::Continuation continuation)
            : continuation(std::move(continuation)) {}

        void onNotification(const notifications::Notification& notification) { continuation.yield(notification); }

        bool respondsToSelector(std::string_view name) const override { return name == selector; }
        void perform(std::string_view, const notifications::Notification& notification) override {
            onNotification(notification);
        }

        tasks::AsyncStream<notifications::Notification>::Continuation continuation;
    };

    // The notifications of `name` (and `object`) as an asynchronous stream that keeps
    // nothing: a notification reaches the consumer only while it waits for the next one.
    // When the stream ends (the loop is left, the task cancelled) the observer is removed.
    tasks::AsyncStream<notifications::Notification> notifications(
        const Name& name, const Object& object = nullptr,
        std::source_location at = std::source_location::current()) const;
};

}  // namespace NotificationCenter

inline constexpr deps::DependencyProperty<NotificationCenter::Dependency> notificationCenter{};

}  // namespace vx
