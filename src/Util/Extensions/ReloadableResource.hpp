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

// Something that is ready, or (re)loading while perhaps keeping the value it
// had before.
template <class T>
class ReloadableResource {
public:
    static ReloadableResource loading(std::optional<T> previous = std::nullopt) {
        return ReloadableResource(std::in_place_index<0>, std::move(previous));
    }
    static ReloadableResource ready(T value) { return ReloadableResource(std::in_place_index<1>, std::move(value)); }

    bool isLoading() const { return storage_.index() == 0; }
    bool isReady() const { return storage_.index() == 1; }

    // The ready value, or the previous value kept while loading.
    std::optional<T> value() const { return isReady() ? std::optional<T>(std::get<1>(storage_)) : std::get<0>(storage_); }

    // Any value there is becomes ready(transform(value)); a loading without a
    // value is returned unchanged and the transform is not called. A throwing
    // transform passes its exception on.
    template <class F>
        requires std::convertible_to<std::invoke_result_t<F, const T&>, T>
    ReloadableResource mapToReady(F&& transform) const {
        if (isReady()) {
            return ready(std::invoke(std::forward<F>(transform), std::get<1>(storage_)));
        }
        const std::optional<T>& previous = std::get<0>(storage_);
        if (!previous) {
            return *this;
        }
        return ready(std::invoke(std::forward<F>(transform), *previous));
    }

    void hash(Hasher& hasher) const
        requires Hashable<T>
    {
        hasher.combine(storage_.index());
        if (isReady()) {
            hasher.combine(std::get<1>(storage_));
        } else if (const std::optional<T>& previous = std::get<0>(storage_)) {
            hasher.combine(std::size_t{1});
            hasher.combine(*previous);
        } else {
            hasher.combine(std::size_t{0});
        }
    }

    friend bool operator==(const ReloadableResource& lhs, const ReloadableResource& rhs)
        requires std::equality_comparable<T>
    {
        return lhs.storage_ == rhs.storage_;
    }

private:
    template <std::size_t I, class V>
    ReloadableResource(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

    std::variant<std::optional<T>, T> storage_;
};

}  // namespace vx

template <class T>
    requires vx::Hashable<T>
struct std::hash<vx::ReloadableResource<T>> {
    std::size_t operator()(const vx::ReloadableResource<T>& value) const { return vx::hashOf(value); }
};
