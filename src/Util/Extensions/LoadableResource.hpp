/*
 * Holds a loading or ready state in a variant whose index 0 is empty and whose index 1 holds the
 * value; loading() and ready() are the only public ways to build one. Hashing and equality follow
 * that variant, so a loading value and a ready value never compare equal.
 */
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Util/Extensions/Hasher.hpp"

namespace vx {

// Something that is still loading or is ready with its value.
template <class T>
class LoadableResource {
public:
    static LoadableResource loading() { return LoadableResource(std::in_place_index<0>); }
    static LoadableResource ready(T value) { return LoadableResource(std::in_place_index<1>, std::move(value)); }

    bool isLoading() const { return storage_.index() == 0; }
    bool isReady() const { return storage_.index() == 1; }

    // Returns a copy of the ready value, or none while loading.
    std::optional<T> value() const { return isReady() ? std::optional<T>(std::get<1>(storage_)) : std::nullopt; }

    // Transforms a ready value; `loading` stays as it is and the transform is
    // not called. A throwing transform passes its exception on.
    template <class F>
        requires std::convertible_to<std::invoke_result_t<F, const T&>, T>
    LoadableResource map(F&& transform) const {
        if (isLoading()) {
            return loading();
        }
        return ready(std::invoke(std::forward<F>(transform), std::get<1>(storage_)));
    }

    // The index goes in first, so loading and ready hash differently even before any value is fed.
    void hash(Hasher& hasher) const
        requires Hashable<T>
    {
        hasher.combine(storage_.index());
        if (isReady()) {
            hasher.combine(std::get<1>(storage_));
        }
    }

    // Two loading states are equal; two ready ones compare their values with T's ==.
    friend bool operator==(const LoadableResource& lhs, const LoadableResource& rhs)
        requires std::equality_comparable<T>
    {
        return lhs.storage_ == rhs.storage_;
    }

private:
    template <std::size_t I, class... A>
    explicit LoadableResource(std::in_place_index_t<I> index, A&&... args) : storage_(index, std::forward<A>(args)...) {}

    std::variant<std::monostate, T> storage_;
};

}  // namespace vx

template <class T>
    requires vx::Hashable<T>
struct std::hash<vx::LoadableResource<T>> {
    std::size_t operator()(const vx::LoadableResource<T>& value) const { return vx::hashOf(value); }
};
