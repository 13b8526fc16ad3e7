/*
 * Decides the process's dependency context once, lazily, from the VX_DEPENDENCY_CONTEXT
 * environment variable unless setProcessContext stored one first, and keeps it in an atomic that
 * any thread may read. toString and parseDependencyContext map the three contexts to and from
 * their lowercase names, and the environment parse reuses them.
 */
#include "dependencies/DependencyContext.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vx::deps {
namespace {

// -1 marks "not yet decided"; the three enumerators convert to 0, 1 and 2, so it never clashes
// with a stored context.
constexpr int unset = -1;
std::atomic<int> currentContext{unset};

DependencyContext contextFromEnvironment() noexcept {
    const char* text = std::getenv("VX_DEPENDENCY_CONTEXT");
    if (text == nullptr || *text == '\0') {
        return DependencyContext::live;
    }
    if (auto parsed = parseDependencyContext(text)) {
        return *parsed;
    }
    // An unknown name, such as "Test" with a capital, is reported on stderr and read as live
    // rather than failing.
    std::fprintf(stderr, "VX_DEPENDENCY_CONTEXT=%s is not live, preview or test; using live\n", text);
    return DependencyContext::live;
}

}  // namespace

DependencyContext processContext() noexcept {
    int value = currentContext.load(std::memory_order_acquire);
    if (value == unset) {
        // Two first readers may both parse the environment; they agree, so the first store wins.
        int fromEnvironment = static_cast<int>(contextFromEnvironment());
        // On failure compare_exchange loads the stored context into `value`, so every reader
        // returns the first one stored.
        if (currentContext.compare_exchange_strong(value, fromEnvironment, std::memory_order_acq_rel)) {
            value = fromEnvironment;
        }
    }
    return static_cast<DependencyContext>(value);
}

void setProcessContext(DependencyContext context) noexcept {
    currentContext.store(static_cast<int>(context), std::memory_order_release);
}

bool isTesting() noexcept {
    return processContext() == DependencyContext::test;
}

std::string_view toString(DependencyContext context) noexcept {
    switch (context) {
        case DependencyContext::live: return "live";
        case DependencyContext::preview: return "preview";
        case DependencyContext::test: return "test";
    }
    // Reached only for a value outside the three enumerators, which reads as live.
    return "live";
}

std::optional<DependencyContext> parseDependencyContext(std::string_view text) noexcept {
    for (auto context : {DependencyContext::live, DependencyContext::preview, DependencyContext::test}) {
        if (text == toString(context)) {
            return context;
        }
    }
    return std::nullopt;
}

}  // namespace vx::deps
