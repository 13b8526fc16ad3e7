#pragma once

#include <array>
#include <string_view>

#include "VXSettings/CodedCases.hpp"

namespace vx {

// What closing the application does when the user has chosen once for all.
enum class AppQuitMode { runInBackground, quit };

template <>
struct CodedCases<AppQuitMode> {
    static constexpr std::string_view typeName = "AppQuitMode";
    static constexpr std::array<std::string_view, 2> names = {"runInBackground", "quit"};
};

}  // namespace vx
