#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files/TemporaryFolder.hpp"

namespace vx::test {

// What one run of the stub wrote down.
struct StubRun {
    pid_t pid = 0;
    pid_t sessionId = 0;
    std::vector<std::string> arguments;
    std::map<int, std::string> descriptors;  // descriptor -> what it names
    std::string blockedSignals;              // /proc/<pid>/status hex masks
    std::string ignoredSignals;
};

// The launch stub under each of `names` in a fresh folder put first in PATH, recording into
// a folder of its own; PATH and the stub's variables are restored afterwards.
class StubPrograms {
public:
    explicit StubPrograms(const std::vector<std::string>& names);
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    // The status every later run exits with.
    void setExitStatus(int status);
    // A folder for the test's own files, apart from the records.
    const std::filesystem::path& scratch() const { return scratch_.path(); }
    const std::filesystem::path& binaries() const { return bin_.path(); }

    // The runs recorded so far, once there are `count` (in pid order), or what there is when
    // `timeout` ends first.
    std::vector<StubRun> waitForRuns(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    TemporaryFolder bin_;
    TemporaryFolder records_;
    TemporaryFolder scratch_;
    ScopedEnvironment path_;
    ScopedEnvironment recordDir_;
    ScopedEnvironment status_;
};

// This process's children, running or ended and not reaped yet, with their states ('Z' once ended).
std::map<pid_t, char> children();
// This process's children that have ended and were not reaped.
std::vector<pid_t> zombieChildren();
// A child ends, and is reaped, some time after it did its work, later still on a loaded machine:
// "no zombie right now" may only mean "not ended yet". These wait until the child `pid`, or every
// child, has ended and been reaped; false if one is still there, running or a zombie, at `timeout`.
bool waitUntilReaped(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool waitUntilNoChildren(std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The descriptors open in this process.
std::vector<int> openDescriptors();

}  // namespace vx::test
