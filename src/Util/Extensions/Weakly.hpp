#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vx {

// A handler of A... that holds `object` weakly and `method` strongly. Each call
// does nothing once the object is gone; otherwise it applies `method` to the
// object and calls the handler that yields with the arguments.
template <class... A, class O, class Method>
    requires std::is_invocable_v<Method&, O&> && std::is_invocable_v<std::invoke_result_t<Method&, O&>, A...>
std::function<void(A...)> weakly(const std::shared_ptr<O>& object, Method method) {
    return [weak = std::weak_ptr<O>(object), method = std::move(method)](A... args) mutable {
        if (std::shared_ptr<O> strong = weak.lock()) {
            std::invoke(std::invoke(method, *strong), std::forward<A>(args)...);
        }
    };
}

// Without a method the handler never does anything, but still holds the object
// only weakly.
template <class... A, class O>
std::function<void(A...)> weakly(const std::shared_ptr<O>& object) {
    return [weak = std::weak_ptr<O>(object)](A...) {};
}

}  // namespace vx
