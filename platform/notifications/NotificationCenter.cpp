/*
 * Keeps a locked list of registrations, each holding a name and object filter, a weakly held
 * holder and a deliver function. add() and its two public wrappers append registrations with
 * rising ids. Every removal and cleanup goes through takeOut(), which marks a registration removed
 * under the lock. post() copies the matching registrations under the lock, then calls them
 * unlocked, skipping those marked removed or whose holder has expired. NotificationPublisher
 * bridges to combine subscribers through an outlet registered as a callback.
 */
#include "notifications/NotificationCenter.hpp"

#include <stdexcept>
#include <utility>

#include "combine/detail/Outlet.hpp"

namespace vx::notifications {

bool NotificationCenter::ObjectKey::is(const std::shared_ptr<const void>& object) const {
    // An equal address alone is not enough: the two owner_before tests both fail only when both
    // pointers share one control block, so a new object at a freed address does not match. A null
    // object never matches.
    return object && object.get() == address && !owner.owner_before(object) && !object.owner_before(owner);
}

bool NotificationCenter::Registration::matches(const Notification& notification) const {
    // An unset name or object accepts any value; a set object requires the notification to carry
    // that same object.
    return (!name || *name == notification.name) && (!object || object->is(notification.object));
}

template <class Which>
std::vector<std::shared_ptr<NotificationCenter::Registration>> NotificationCenter::takeOut(Which which) {
    std::vector<std::shared_ptr<Registration>> taken;
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& registration) {
        if (!which(*registration)) return false;
        // This is set under the lock, so a post that copied this registration earlier skips it
        // when its turn comes.
        registration->removed.store(true, std::memory_order_release);
        taken.push_back(registration);
        return true;
    });
    return taken;
}

const std::shared_ptr<NotificationCenter>& NotificationCenter::defaultCenter() {
    static const std::shared_ptr<NotificationCenter> center = make();
    return center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::make() {
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

void NotificationCenter::post(std::string name, std::shared_ptr<const void> object, std::optional<UserInfo> userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(Notification notification) {
    std::vector<std::shared_ptr<Registration>> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_) {
            if (registration->matches(notification)) due.push_back(registration);
        }
    }
    bool someGone = false;
    for (const auto& registration : due) {
        // Removed by an earlier observer of this post, or on another thread meanwhile.
        if (registration->removed.load(std::memory_order_acquire)) continue;
        // Locking keeps the holder alive through deliver, so an observer reached through a raw
        // pointer cannot be destroyed mid-call.
        auto holder = registration->holder.lock();
        if (!holder) {
            someGone = true;
            continue;
        }
        registration->deliver(notification);
    }
    // Runs after delivery, with no lock held by this function, and removes every expired
    // registration, not only those met in this post.
    if (someGone) takeOut([](const Registration& registration) { return registration.holder.expired(); });
}

std::uint64_t NotificationCenter::add(const void* observer, std::optional<std::string> name,
                                      const std::shared_ptr<const void>& object, std::weak_ptr<const void> holder,
                                      std::function<void(const Notification&)> deliver) {
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = std::move(name);
    // No key is stored for a null object, so the registration matches any object.
    if (object) registration->object = ObjectKey{object.get(), object};
    registration->holder = std::move(holder);
    registration->deliver = std::move(deliver);
    // The registrations of released observers go here too, not only when a post finds them.
    auto gone = takeOut([](const Registration& r) { return r.holder.expired(); });
    std::lock_guard lock(mutex_);
    registration->id = nextId_++;
    registrations_.push_back(registration);
    return registration->id;
}

void NotificationCenter::addObserver(const std::shared_ptr<NotificationObserver>& observer, std::string selector,
                                     std::optional<std::string> name, const std::shared_ptr<const void>& object) {
    if (!observer) throw std::invalid_argument("a notification observer is required");
    if (!observer->respondsToSelector(selector)) {
        throw std::invalid_argument("the observer does not answer the selector \"" + selector + "\"");
    }
    // The post holds the observer (through the registration's holder) while this runs.
    NotificationObserver* target = observer.get();
    add(target, std::move(name), object, std::weak_ptr<const void>(observer),
        [target, selector = std::move(selector)](const Notification& notification) {
            target->perform(selector, notification);
        });
}

void NotificationCenter::removeObserver(const NotificationObserver* observer, const std::optional<std::string>& name,
                                        const std::shared_ptr<const void>& object) {
    if (!observer) return;
    takeOut([&](const Registration& registration) {
        // This compares two optionals, so a given name does not match a registration whose name is
        // absent.
        return registration.observer == observer && (!name || registration.name == name) &&
               (!object || (registration.object && registration.object->is(object)));
    });
}

std::uint64_t NotificationCenter::addCallback(std::optional<std::string> name, const std::shared_ptr<const void>& object,
                                              std::weak_ptr<const void> holder,
                                              std::function<void(const Notification&)> deliver) {
    return add(nullptr, std::move(name), object, std::move(holder), std::move(deliver));
}

void NotificationCenter::removeCallback(std::uint64_t id) {
    takeOut([id](const Registration& registration) { return registration.id == id; });
}

NotificationPublisher NotificationCenter::publisher(std::string name, std::shared_ptr<const void> object) {
    return NotificationPublisher{shared_from_this(), std::move(name), std::move(object)};
}

void NotificationPublisher::subscribe(combine::SubscriberPtr<Notification, combine::Never> subscriber) const {
    // Keeps nothing beyond demand: what finds no demand is dropped.
    auto outlet = combine::detail::makeOutlet<Notification, combine::Never>(std::move(subscriber), 0);
    outlet->start();
    // Held weakly: a subscriber that lets go of its subscription without cancelling ends the registration too.
    auto* target = outlet.get();
    // The outlet is held only weakly as holder. target stays valid during delivery because post()
    // locks the holder first.
    const std::uint64_t id = center->addCallback(name, object, std::weak_ptr<const void>(outlet),
                                                 [target](const Notification& notification) { target->offer(notification); });
    // Ending the outlet removes the callback by its id. The lambda keeps its own shared copy of
    // the center.
    outlet->setOnEnd([center = center, id] { center->removeCallback(id); });
}

}  // namespace vx::notifications
