// Helpers of the tests in which other processes (the vx-defaults tool, Python) share a suite with this one.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DefaultsFixture.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "plist/BinaryReader.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace shared_suite {

inline const std::string tool = VX_DEFAULTS_TOOL;

// Runs a shell script to its end; its exit status (-1 when it did not end in time).
inline int shell(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    vx::test::ChildProcess child({"/bin/sh", "-c", script});
    while (child.readLine(timeout)) {
    }
    const std::optional<int> status = child.wait(timeout);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Whether a process of the process group `group` still lives (a zombie has closed its files).
inline bool groupLives(pid_t group) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state parent group ...", where the name may hold anything.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t itsGroup = 0;
        if (fields >> state >> parent >> itsGroup && itsGroup == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// The values an observer was told, in order, with a wait for the next ones.
class Told {
public:
    explicit Told(vx::defaults::UserDefaults& store, const std::string& key)
        : observation_(store.observe(key, [this](const std::optional<vx::plist::Value>& value) {
              std::lock_guard lock(mutex_);
              values_.push_back(value);
              threads_.push_back(std::this_thread::get_id());
              changed_.notify_all();
          })) {}

    // Waits up to `timeout` for `count` values in all; gives the values told so far.
    std::vector<std::optional<vx::plist::Value>> waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
        return values_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<vx::plist::Value>> values_;
    std::vector<std::thread::id> threads_;
    vx::defaults::Observation observation_;
};

} // namespace shared_suite

using shared_suite::Told;
using shared_suite::groupLives;
using shared_suite::shell;
using shared_suite::tool;

class SharedSuite : public DefaultsFixture {
protected:
    std::string writeCommand(const std::string& key, const std::string& json) const {
        // In double quotes, so that the loops' $i is expanded.
        std::string quoted;
        for (const char c : json) {
            quoted += c == '"' ? "\\\"" : std::string(1, c);
        }
        return "'" + tool + "' " + suite + " write " + key + " \"" + quoted + "\"";
    }
    vx::plist::Dictionary fileContents() const { return *vx::plist::readBinary(readFile(fileOf(suite))).ifDictionary(); }

    // Two processes at once, each writing `count` keys of its own with the tool, one run each: a1...aN with
    // the values 1...N, and b1...bN. Their exit statuses (-1 for one that did not end within `timeout`).
    std::pair<int, int> twoWritersOfKeysOfTheirOwn(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        const auto loop = [&](const std::string& prefix) {
            return "i=0; while [ $i -lt " + std::to_string(count) + " ]; do i=$((i+1)); " +
                   writeCommand(prefix + "$i", "$i") + " || exit 1; done";
        };
        int statusA = -1;
        std::thread a([&] { statusA = shell(loop("a"), timeout); });
        const int statusB = shell(loop("b"), timeout);
        a.join();
        return {statusA, statusB};
    }

    const std::string suite = "vx.shared";
};

// Hundreds of writer processes: under ThreadSanitizer they take minutes, and the default and AddressSanitizer
// runs cover them.
class SharedSuiteManyProcesses : public SharedSuite {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "hundreds of ThreadSanitizer processes";
#endif
    }
};

