#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "combine/Never.hpp"
#include "combine/Subscriber.hpp"
#include "notifications/Notification.hpp"

namespace vx::notifications {

// An object that a center calls by selector: a method's name as a text.
class NotificationObserver {
public:
    virtual ~NotificationObserver() = default;
    virtual bool respondsToSelector(std::string_view selector) const = 0;
    // Called only with a selector this observer answers.
    virtual void perform(std::string_view selector, const Notification& notification) = 0;
};

class NotificationCenter;

// The center's publisher of one name (and object): one registration per subscription,
// removed on cancel. It never fails or finishes; a notification that finds no demand is
// dropped. Values go out on the posting thread.
struct NotificationPublisher {
    using Output = Notification;
    using Failure = combine::Never;

    std::shared_ptr<NotificationCenter> center;
    std::string name;
    std::shared_ptr<const void> object;

    void subscribe(combine::SubscriberPtr<Notification, combine::Never> subscriber) const;
};

// A bus of named notifications inside the process. Delivery is synchronous, on the
// posting thread, in registration order; a post reaches the registrations present when
// it starts that are still registered when their turn comes. An absent name or object
// in a registration or a removal means any. Observers are held weakly: a released
// observer is never called and its registrations go. No lock is held while an observer
// runs, so observers may post, add and remove. Safe from any thread.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    // The process's default center, made on first use.
    static const std::shared_ptr<NotificationCenter>& defaultCenter();
    static std::shared_ptr<NotificationCenter> make();

    void post(Notification notification);
    void post(std::string name, std::shared_ptr<const void> object = nullptr,
              std::optional<UserInfo> userInfo = std::nullopt);

    // Throws std::invalid_argument when `observer` does not answer `selector`.
    void addObserver(const std::shared_ptr<NotificationObserver>& observer, std::string selector,
                     std::optional<std::string> name, const std::shared_ptr<const void>& object);
    // After it returns, no post that starts later calls `observer` for what was removed.
    void removeObserver(const NotificationObserver* observer, const std::optional<std::string>& name = std::nullopt,
                        const std::shared_ptr<const void>& object = nullptr);

    NotificationPublisher publisher(std::string name, std::shared_ptr<const void> object = nullptr);

    // A registration that calls `deliver` while `holder` lives; released, it goes. The id removes it.
    std::uint64_t addCallback(std::optional<std::string> name, const std::shared_ptr<const void>& object,
                              std::weak_ptr<const void> holder, std::function<void(const Notification&)> deliver);
    void removeCallback(std::uint64_t id);

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    NotificationCenter() = default;

    // The object a registration or removal names, by identity: the address tells which
    // object, the owner keeps a dead object's address from matching its successor.
    struct ObjectKey {
        const void* address = nullptr;
        std::weak_ptr<const void> owner;

        bool is(const std::shared_ptr<const void>& object) const;
    };

    struct Registration {
        std::uint64_t id;
        const void* observer;  // null for callbacks
        std::optional<std::string> name;
        std::optional<ObjectKey> object;
        std::weak_ptr<const void> holder;  // the observer, or whatever a callback serves
        std::function<void(const Notification&)> deliver;
        std::atomic<bool> removed{false};

        bool matches(const Notification& notification) const;
    };

    std::uint64_t add(const void* observer, std::optional<std::string> name, const std::shared_ptr<const void>& object,
                      std::weak_ptr<const void> holder, std::function<void(const Notification&)> deliver);
    // Takes out the registrations `which` picks; they are released by the caller, outside the lock.
    template <class Which>
    std::vector<std::shared_ptr<Registration>> takeOut(Which which);

    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace vx::notifications
