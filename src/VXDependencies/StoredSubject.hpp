#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Util/Combine/ReadOnlySubject.hpp"
#include "VXDependencies/DefaultsValueObserver.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "combine/LockProtected.hpp"

namespace vx::detail {

// What DefaultsValue and OptionalDefaultsValue share: the subject box and the accessors, which resolve the
// store from the values in force on the calling thread at every use and follow it.
template <class Output>
class StoredSubject : public StoredKeyFollower {
public:
    // The store in force now, followed from now on.
    std::shared_ptr<defaults::UserDefaults> followCurrentStore() {
        std::shared_ptr<defaults::UserDefaults> store = userDefaults();
        follow(store);
        return store;
    }

    Output get() { return read(*followCurrentStore()); }

    ReadOnlySubject<Output> projected() {
        followCurrentStore();
        return box_->read([](const combine::CurrentValueSubject<Output>& subject) {
            return eraseToReadOnlySubject(subject);
        });
    }

protected:
    // The subject starts at `initial` until the first store is followed, which sends that store's value.
    StoredSubject(std::string key, Output initial)
        : StoredKeyFollower(std::move(key)),
          box_(combine::lockProtectedBox([&] { return combine::CurrentValueSubject<Output>(std::move(initial)); })),
          subject_(box_->uncheckedValue()) {}

    virtual Output read(const defaults::UserDefaults& store) const = 0;

private:
    void deliver(const defaults::UserDefaults& store) final { subject_.send(read(store)); }

    std::shared_ptr<combine::LockProtected<combine::CurrentValueSubject<Output>>> box_;
    // The box's subject, sent to without its lock: nothing may be called downstream under a lock.
    combine::CurrentValueSubject<Output> subject_;
};

}  // namespace vx::detail
