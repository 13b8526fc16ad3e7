#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>

#include "dependencies/DependencyContext.hpp"
#include "dependencies/DependencyKey.hpp"

namespace vx::deps {

namespace detail {

using ErasedBuilder = std::shared_ptr<const void> (*)(DependencyContext);

// The process-wide cache of default values, one entry per key and context. Builds the
// entry with `build` on first use; a throwing build leaves the entry unbuilt.
std::shared_ptr<const void> cachedDefault(const std::type_info& key, DependencyContext context,
                                          ErasedBuilder build);

template <DependencyKey K>
std::shared_ptr<const void> buildDefault(DependencyContext context) {
    using Value = DependencyValueType<K>;
    switch (context) {
        case DependencyContext::preview:
            if constexpr (HasPreviewValue<K>) {
                return std::make_shared<const Value>(K::previewValue());
            }
            break;
        case DependencyContext::test:
            if constexpr (HasTestValue<K>) {
                return std::make_shared<const Value>(K::testValue());
            }
            break;
        case DependencyContext::live:
            return std::make_shared<const Value>(K::liveValue());
    }
    // A missing preview or test value is the very live instance.
    return cachedDefault(typeid(K), DependencyContext::live, &buildDefault<K>);
}

}  // namespace detail

// The value K falls back to in `context`, built once per process and context.
template <DependencyKey K>
DependencyValueType<K> defaultValue(DependencyContext context) {
    auto erased = detail::cachedDefault(typeid(K), context, &detail::buildDefault<K>);
    return *static_cast<const DependencyValueType<K>*>(erased.get());
}

// K's live value, built once per process: what a test or preview value that is "a copy of
// the live value" returns.
template <DependencyKey K>
DependencyValueType<K> liveValue() {
    return defaultValue<K>(DependencyContext::live);
}

// Forgets every test value built so far, so the next read builds it anew. The test main
// calls it before each test, so no test sees another's test values. Live and preview
// values are kept for the life of the process.
void resetTestValues();

}  // namespace vx::deps
