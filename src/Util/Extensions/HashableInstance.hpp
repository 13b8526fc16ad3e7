#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Util/Extensions/Hasher.hpp"

namespace vx {

namespace detail {
// A random (version 4) UUID from the kernel's random source.
std::array<std::uint8_t, 16> randomUUID();
std::string uuidString(const std::array<std::uint8_t, 16>& uuid);
}  // namespace detail

// A wrapper that makes any value hashable by identity: each wrapper gets its
// own random UUID, and copies of a wrapper share it. Two wrappers of one
// object are different wrappers.
template <class T>
class HashableInstance {
public:
    using UUID = std::array<std::uint8_t, 16>;

    explicit HashableInstance(T instance) : state_(std::make_shared<const State>(std::move(instance), detail::randomUUID())) {}

    const T& instance() const { return state_->instance; }
    const UUID& uuid() const { return state_->uuid; }
    std::string uuidString() const { return detail::uuidString(state_->uuid); }

    void hash(Hasher& hasher) const {
        for (std::uint8_t byte : state_->uuid) {
            hasher.combine(byte);
        }
    }

    friend bool operator==(const HashableInstance& lhs, const HashableInstance& rhs) {
        return lhs.state_->uuid == rhs.state_->uuid;
    }

private:
    struct State {
        State(T i, UUID u) : instance(std::move(i)), uuid(u) {}
        const T instance;
        const UUID uuid;
    };

    std::shared_ptr<const State> state_;
};

}  // namespace vx

template <class T>
struct std::hash<vx::HashableInstance<T>> {
    std::size_t operator()(const vx::HashableInstance<T>& value) const { return vx::hashOf(value); }
};
