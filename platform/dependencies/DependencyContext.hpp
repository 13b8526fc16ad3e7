#pragma once

#include <optional>
#include <string_view>

namespace vx::deps {

// Which of a key's three values a read falls back to when nothing overrides it.
enum class DependencyContext { live, preview, test };

// The context of this process. Unless set, it comes from the environment variable
// VX_DEPENDENCY_CONTEXT ("live", "preview" or "test"), and is live when that is absent.
DependencyContext processContext() noexcept;

// Sets the context of this process; the test main sets test before any test runs.
// Values already built for another context stay cached for that context.
void setProcessContext(DependencyContext context) noexcept;

// True when the process runs as a test run.
bool isTesting() noexcept;

std::string_view toString(DependencyContext context) noexcept;
std::optional<DependencyContext> parseDependencyContext(std::string_view text) noexcept;

}  // namespace vx::deps
