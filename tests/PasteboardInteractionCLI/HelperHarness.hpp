#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb/ChildProcess.hpp"
#include "support/xvfb/Xvfb.hpp"

// End-to-end harness for the helper: runs the real PasteboardInteractionCLI binary against a private
// Xvfb, with msgport-listener serving the port it sends to on a private runtime directory.
namespace vx::test {

using namespace std::chrono_literals;

// Paths of the programs under test.
std::string helperPath();
std::string listenerPath();

// A program run to its end, with both output streams.
struct ProgramOutcome {
    // The raw wait status; none when the program had to be killed at the time-out.
    std::optional<int> waitStatus;
    std::string standardOutput;
    std::string standardError;

    // The exit status, or none when it did not exit normally (signal, time-out).
    std::optional<int> exitStatus() const;
};

// Runs `argv` (argv[0] a path) with `env` entries ("NAME=value") added to or replacing the test's
// environment; ends it with SIGKILL after `timeout`.
ProgramOutcome runProgram(std::vector<std::string> argv, std::vector<std::string> env = {},
                          std::chrono::milliseconds timeout = 10s);

// Runs the helper with `arguments` to its end (for outcomes that end it at start-up).
ProgramOutcome runHelper(std::vector<std::string> arguments, std::vector<std::string> env = {},
                         std::chrono::milliseconds timeout = 10s);

// The exit status in a raw wait status, or none when the process did not exit normally.
std::optional<int> exitStatusOf(std::optional<int> waitStatus);

// Waits until process `pid` runs `executable` and has `signo` blocked in its main thread: from then
// on the signal can no longer end it by its default action. False at the time-out.
bool waitUntilSignalBlocked(pid_t pid, const std::string& executable, int signo, std::chrono::milliseconds timeout = 10s);

// The largest process id of the system (/proc/sys/kernel/pid_max).
pid_t maximumProcessIdentifier();

// Limits the address space of process `pid` (as ulimit -v would) to what it maps now plus `headroom`
// bytes; false when that cannot be done. A sanitizer's runtime maps far more than such a limit leaves.
bool limitAddressSpace(pid_t pid, std::size_t headroom);

// A fresh directory of mode 0700 to serve as XDG_RUNTIME_DIR, removed with its contents.
class RuntimeDirectory {
public:
    RuntimeDirectory();
    ~RuntimeDirectory();
    RuntimeDirectory(const RuntimeDirectory&) = delete;
    RuntimeDirectory& operator=(const RuntimeDirectory&) = delete;

    const std::string& path() const noexcept { return path_; }
    // "XDG_RUNTIME_DIR=<path>", for a child's environment.
    std::string environmentEntry() const { return "XDG_RUNTIME_DIR=" + path_; }

private:
    std::string path_;
};

// One line of msgport-listener's output, a flat JSON object: keys to values, strings unescaped,
// numbers as written. None when the line is not such an object.
std::optional<std::map<std::string, std::string>> parseJsonLine(const std::string& line);

// A request carrying a copied text, as the listener printed it.
struct ListenerRequest {
    std::int64_t changeCount = 0;
    std::string text;
    pid_t pid = 0;
    double time = 0;      // from the message: when the helper read the copy (seconds since 1970)
    double received = 0;  // the listener's clock at arrival (seconds since 1970)
};

// msgport-listener serving the port of `identifier` in `runtimeDirectory`.
class Listener {
public:
    // Starts it and waits for its "listening" line; throws std::runtime_error when it does not come.
    // `extraArgs`: e.g. {"--hang"}, {"--reply-delay-ms", "200"}.
    Listener(const RuntimeDirectory& runtimeDirectory, const std::string& identifier,
             std::vector<std::string> extraArgs = {});

    // The next output line, raw; none at the time-out or end of output.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout = 5s);
    // The next request that carries a text (lines of other requests are skipped); none at the time-out.
    std::optional<ListenerRequest> nextRequest(std::chrono::milliseconds timeout = 5s);
    // Every text request that arrives within `window`, in order (to check that nothing else comes).
    std::vector<ListenerRequest> requestsWithin(std::chrono::milliseconds window);

    ChildProcess& process() { return *process_; }
    const std::string& portName() const noexcept { return portName_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string portName_;
};

// A stand-in for the desktop application: a process that only sleeps, for the helper to watch.
// SIGKILL it and leave it unreaped for a zombie parent; wait() reaps it.
std::unique_ptr<ChildProcess> startParent();
// A parent that has ended but is not reaped: a zombie. Null when it does not become one in time.
std::unique_ptr<ChildProcess> startZombieParent();

// The Xvfb of this test program, started on first use and stopped at exit.
Xvfb& sharedXvfb();

// Removes _NET_ACTIVE_WINDOW from the root window of `display`: no window is active until a
// client activates one. False when the display cannot be opened.
bool clearActiveWindow(const std::string& display);

// The whole scene: an Xvfb, a runtime directory, the listener, a parent and the helper started with
// --parent-pid of that parent and the given options. The destructor stops them all.
class HelperSession {
public:
    struct Options {
        // The value of --message-port-identifier (the listener serves the same).
        std::string identifier = "test";
        // --blocked-applications; left out when none.
        std::optional<std::string> blockedApplications;
        // Added to the helper's command line.
        std::vector<std::string> helperArgs;
        // Extra arguments for the listener; no listener at all when startListener is false.
        std::vector<std::string> listenerArgs;
        bool startListener = true;
        // The display; empty means sharedXvfb().
        std::string display;
        // Added to the helper's environment.
        std::vector<std::string> helperEnv;
        // The helper's stderr goes where its stdout goes, so that helper().readLine() reads both.
        bool captureHelperStandardError = false;
    };

    HelperSession();
    explicit HelperSession(Options options);
    ~HelperSession();
    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;

    const std::string& display() const noexcept { return display_; }
    RuntimeDirectory& runtimeDirectory() { return runtimeDirectory_; }
    Listener& listener();
    ChildProcess& parent() { return *parent_; }
    ChildProcess& helper() { return *helper_; }

    // Copies `text`: starts x11-clipboard-client owning it, as the active window, and returns once it
    // owns the clipboard. `args` are added (e.g. {"--gtk-application-id", "org.example.App"}); with
    // none, the client names itself "Editor" by WM_CLASS. Keep the result alive while the helper reads.
    std::unique_ptr<ChildProcess> copy(const std::string& text, std::vector<std::string> args = {});

    // The helper takes copies only once its pipeline runs, which it does not announce: copies probe
    // texts ("probe 1", "probe 2", ...) until one reaches the listener, and returns that request.
    // Copies made after this returns are all seen. None at the time-out.
    std::optional<ListenerRequest> waitUntilDelivering(std::chrono::milliseconds timeout = 10s);

    // Returns once the helper can no longer be ended by SIGTERM's default action.
    bool waitUntilSigtermBlocked(std::chrono::milliseconds timeout = 10s);

    // Reaps the helper: its exit status, or none when it did not exit normally within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 5s);

private:
    Options options_;
    std::string display_;
    RuntimeDirectory runtimeDirectory_;
    std::unique_ptr<Listener> listener_;
    std::unique_ptr<ChildProcess> parent_;
    std::unique_ptr<ChildProcess> helper_;
    std::vector<std::unique_ptr<ChildProcess>> probes_;
};

}  // namespace vx::test
