#pragma once

#include <filesystem>

namespace vx {

// The running program's file, read from /proc/self/exe: links resolved, and
// never taken from argv[0] or the working folder, which the caller controls.
std::filesystem::path executablePath();

// The folder that holds the running program's file.
std::filesystem::path executableFolder();

}  // namespace vx
