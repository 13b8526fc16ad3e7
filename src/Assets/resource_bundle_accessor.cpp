#include "Assets/resource_bundle_accessor.hpp"

#include <dlfcn.h>
#include <link.h>

#include <atomic>

#include "Assets/FatalError.hpp"
#include "bundle/ExecutableLocation.hpp"

namespace vx {

namespace {

std::atomic<std::size_t> searches{0};

// <folder>/../share/vorta, where cmake --install puts the bundle.
std::filesystem::path resourcesOf(const std::filesystem::path& programFolder) {
    return programFolder.parent_path() / "share" / "vorta";
}

// The folder of the file that holds this code. For code linked into the program glibc names argv[0],
// which the caller controls, so the program's own folder stands in for it; a shared library is named
// by its path.
std::filesystem::path folderOfThisCode() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&resourcesOf), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] == '/') {
        return std::filesystem::path(map->l_name).parent_path();
    }
    return executableFolder();
}

}  // namespace

std::vector<std::filesystem::path> resourceBundleCandidates() {
    std::filesystem::path programFolder = executableFolder();
    return {resourcesOf(programFolder), resourcesOf(folderOfThisCode()), programFolder};
}

ResourceBundleSearch searchResourceBundle(const std::vector<std::filesystem::path>& candidates) {
    ResourceBundleSearch search;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        std::string number = "(" + std::to_string(index + 1) + ") ";
        std::filesystem::path place = candidates[index] / resourceBundleName;
        std::string whyNot;
        if (std::optional<Bundle> bundle = Bundle::open(place, &whyNot)) {
            search.bundle = std::move(bundle);
            return search;
        }
        search.tried.push_back(number + place.string() + ": " + whyNot);
    }
    return search;
}

const Bundle& resourceBundle() {
    // The function-local static is the run-once guard: one search, the other threads wait for its bundle.
    static const Bundle bundle = [] {
        searches.fetch_add(1, std::memory_order_relaxed);
        ResourceBundleSearch search = searchResourceBundle(resourceBundleCandidates());
        if (!search.bundle) {
            assets::fatalError("Assets/resource_bundle_accessor", "unable to find bundle named App_Assets",
                               search.tried);
        }
        return std::move(*search.bundle);
    }();
    return bundle;
}

std::size_t resourceBundleSearchCount() { return searches.load(std::memory_order_relaxed); }

}  // namespace vx
