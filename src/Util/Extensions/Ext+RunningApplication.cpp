/*
 * Looks up the process for a pid and returns its running application; no such process, or no pid,
 * gives none.
 */
#include "Util/Extensions/Ext+RunningApplication.hpp"

#include "workspace/Process.hpp"

namespace vx {

std::optional<desktop::RunningApplication> runningApplication(pid_t pid) {
    if (auto process = desktop::Process::lookup(pid)) {
        return process->runningApplication();
    }
    return std::nullopt;
}

std::optional<desktop::RunningApplication> runningApplication(std::optional<pid_t> pid) {
    return pid ? runningApplication(*pid) : std::nullopt;
}

}  // namespace vx
