#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::launcher {

// Starts programs and leaves them running.
class Launcher {
public:
    virtual ~Launcher() = default;

    // Starts `program` with `arguments` as its arguments after the program's name, each one
    // exactly as given, and returns once the program runs, without waiting for it. A name
    // without "/" is looked up in PATH. Throws std::system_error, its text naming the
    // program, when the program cannot be started.
    virtual void launch(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The live launcher. No shell takes part: the arguments go to posix_spawnp as a vector. The
// program reads /dev/null as its standard input, inherits no descriptor above 2, starts a
// session of its own (so it outlives us and our terminal's signals) with an empty signal mask
// and default signal actions, and is reaped as soon as it ends. Thread-safe.
std::shared_ptr<Launcher> live();

// Where the live launcher's programs write: these descriptors become their fds 1 and 2, or with
// -1 (the start) this process's own fds 1 and 2. A console capture, which turns fds 1 and 2 into
// pipes of its own, hands the process's original output here, so that a program started now never
// writes into a pipe whose reader ends with this process; it takes them back (-1) before closing
// them. Thread-safe.
void setStandardStreams(int output, int error) noexcept;

// Records what it is asked to start and starts nothing. Thread-safe.
class RecordingLauncher final : public Launcher {
public:
    struct Launch {
        std::string program;
        std::vector<std::string> arguments;
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    void launch(const std::string& program, const std::vector<std::string>& arguments) override {
        std::lock_guard lock(mutex_);
        launches_.push_back({program, arguments});
    }

    std::vector<Launch> launches() const {
        std::lock_guard lock(mutex_);
        return launches_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Launch> launches_;
};

}  // namespace vx::launcher
