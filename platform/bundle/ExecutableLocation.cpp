/*
 * Locates the running program by reading the /proc/self/exe link; a failed read throws a
 * filesystem_error carrying that path and the system error.
 */
#include "bundle/ExecutableLocation.hpp"

#include <system_error>

namespace vx {

std::filesystem::path executablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::filesystem::filesystem_error("cannot find the running program", "/proc/self/exe", error);
    }
    return path;
}

std::filesystem::path executableFolder() { return executablePath().parent_path(); }

}  // namespace vx
