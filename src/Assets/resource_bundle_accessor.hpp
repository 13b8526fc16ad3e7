#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/Bundle.hpp"

namespace vx {

inline constexpr std::string_view resourceBundleName = "App_Assets.bundle";

// The one resource bundle of the process, found at the first call and held for the rest of the process.
// Several threads that need it at once run one search; the others wait for it. With no bundle at any
// candidate the process stops: a broken installation.
const Bundle& resourceBundle();

// The folders the search looks in, in order, each derived from the program's own file, never from argv[0]
// or the working folder: (1) the main bundle's resources, <folder of the executable>/../share/vorta;
// (2) the same computed from the file that holds this code; (3) the executable's folder.
std::vector<std::filesystem::path> resourceBundleCandidates();

// The outcome of one search: the bundle of the first candidate whose App_Assets.bundle opens, and one
// line per candidate tried that did not give one, saying why.
struct ResourceBundleSearch {
    std::optional<Bundle> bundle;
    std::vector<std::string> tried;
};
ResourceBundleSearch searchResourceBundle(const std::vector<std::filesystem::path>& candidates);

// How many times this process has searched for its resource bundle (0 or 1), for tests.
std::size_t resourceBundleSearchCount();

}  // namespace vx
