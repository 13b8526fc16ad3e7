#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace vx {

// How an attached value is held. `assign` holds it weakly: a value nothing
// else keeps alive is gone by the next read, which then creates it again. The
// copy policies hold like the retain ones, as shared objects here are not copied.
enum class AssociationPolicy {
    assign,
    retainNonatomic,
    copyNonatomic,
    retain,
    copy,
};

template <class T>
struct IsSharedPointer : std::false_type {};
template <class T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};

// A base for objects that keep values attached to them under key addresses,
// made on first use. A read checks the stored value's type: a value of another
// type is replaced. The creator runs outside the table's lock, so two threads
// that find a slot empty at once both create, and the later store wins.
class AttachedLazyInitialized {
public:
    // `key` identifies the slot; its address is all that counts. T may be a
    // value, kept in a box, or a shared object (std::shared_ptr), kept itself.
    template <class T, class Create>
        requires std::is_convertible_v<std::invoke_result_t<Create&>, T>
    T lazyAssociatedObject(const void* key, AssociationPolicy policy, Create&& create) {
        if (std::shared_ptr<void> stored = read(key, typeid(T))) {
            if constexpr (IsSharedPointer<T>::value) {
                return std::static_pointer_cast<typename T::element_type>(stored);
            } else {
                return *static_cast<T*>(stored.get());
            }
        }
        T value = create();
        if constexpr (IsSharedPointer<T>::value) {
            store(key, typeid(T), value, policy);
        } else {
            store(key, typeid(T), std::make_shared<T>(value), policy);
        }
        return value;
    }

protected:
    AttachedLazyInitialized() = default;
    AttachedLazyInitialized(const AttachedLazyInitialized&) = delete;
    AttachedLazyInitialized& operator=(const AttachedLazyInitialized&) = delete;
    ~AttachedLazyInitialized() = default;

private:
    struct Slot {
        std::type_index type;
        std::shared_ptr<void> strong;
        std::weak_ptr<void> weak;
    };

    std::shared_ptr<void> read(const void* key, std::type_index type) {
        std::lock_guard lock(mutex_);
        auto slot = slots_.find(key);
        if (slot == slots_.end() || slot->second.type != type) {
            return nullptr;
        }
        return slot->second.strong ? slot->second.strong : slot->second.weak.lock();
    }

    void store(const void* key, std::type_index type, std::shared_ptr<void> value, AssociationPolicy policy) {
        Slot slot{type, nullptr, value};
        if (policy != AssociationPolicy::assign) {
            slot.strong = std::move(value);
        }
        Slot replaced{type, nullptr, {}};
        {
            std::lock_guard lock(mutex_);
            auto [position, inserted] = slots_.try_emplace(key, slot);
            if (!inserted) {
                replaced = std::exchange(position->second, std::move(slot));
            }
        }
        // The replaced value may be the last hold on an object whose release
        // reads this table again: release it outside the lock.
    }

    std::mutex mutex_;
    std::unordered_map<const void*, Slot> slots_;
};

// Whether a type carries the AttachedLazyInitialized marker: every type derived
// from it, and the value types that adopt the marker without its operation
// (they specialise this to true).
template <class T>
struct AdoptsAttachedLazyInitialized : std::is_base_of<AttachedLazyInitialized, T> {};

}  // namespace vx
