#pragma once

#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include "support/xvfb/ChildProcess.hpp"

namespace toolrun {

// Runs a program to its end and gives its lines of output, then "<status N>" when it failed.
// `env` entries ("NAME=value") are added to or replace this process's environment.
inline std::vector<std::string> linesOf(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    vx::test::ChildProcess child(std::move(argv), std::move(env));
    std::vector<std::string> lines;
    while (std::optional<std::string> line = child.readLine()) {
        lines.push_back(std::move(*line));
    }
    const std::optional<int> status = child.wait();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        lines.push_back("<status " + std::to_string(status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1) + ">");
    }
    return lines;
}

}  // namespace toolrun
