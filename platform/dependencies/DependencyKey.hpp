#pragma once

#include <concepts>

namespace vx::deps {

namespace detail {
template <class K>
struct ValueTypeOf {
    using type = K;
};
template <class K>
    requires requires { typename K::Value; }
struct ValueTypeOf<K> {
    using type = typename K::Value;
};
}  // namespace detail

// The type a key holds: K::Value when the key names one, otherwise the key itself,
// so a client type can be its own key.
template <class K>
using DependencyValueType = typename detail::ValueTypeOf<K>::type;

// A key of the dependency container:
//
//   struct GlobalSchedulerKey {
//       using Value = AnyScheduler;             // optional when the key is its own value
//       static Value liveValue();               // required
//       static Value previewValue();            // optional; defaults to the live value
//       static Value testValue();               // optional; defaults to the live value
//   };
//
// Each factory is called at most once per process and context (test values again after
// resetTestValues()), lazily, with nothing overridden, so what it reads from the
// container are the defaults of the same context.
template <class K>
concept DependencyKey = std::copy_constructible<DependencyValueType<K>> && requires {
    { K::liveValue() } -> std::convertible_to<DependencyValueType<K>>;
};

template <class K>
concept HasPreviewValue = requires {
    { K::previewValue() } -> std::convertible_to<DependencyValueType<K>>;
};

template <class K>
concept HasTestValue = requires {
    { K::testValue() } -> std::convertible_to<DependencyValueType<K>>;
};

}  // namespace vx::deps
