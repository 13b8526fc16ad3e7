#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vx::test {

// A program to start: its arguments, and this process's environment with `env` entries
// ("NAME=value") added or replacing theirs, laid out as execve takes them. Built before
// fork, because a process with threads may not allocate between fork and exec.
class ExecImage {
public:
    ExecImage(std::vector<std::string> argv, const std::vector<std::string>& env);
    ExecImage(const ExecImage&) = delete;
    ExecImage& operator=(const ExecImage&) = delete;

    // In the forked child: clears the signal mask the parent's threads may rely on and SIGPIPE's disposition, has the child
    // killed when the thread that forked it ends (so start children from threads that outlive them)
    // and replaces the process by the program; ends the child with status 127 when it cannot.
    [[noreturn]] void execInChild() const noexcept;

private:
    std::vector<std::string> argvStrings_;
    std::vector<std::string> envStrings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    pid_t parent_;
};

// Environment entries ("NAME=value") for a child that must meet its fatal signals itself: the
// sanitizers' own handlers for them, which would report and abort instead, switched off, the rest of
// their settings kept.
std::vector<std::string> ownFatalSignals();

// For a child that ends by a fatal signal on purpose: no core file of it.
void noCoreFiles();

// Every signal whose default action ends a process, SIGKILL aside; the real-time ones included.
std::vector<int> signalsThatEndAProcess();
// "TERM", "RTMIN+3": a signal's name without its "SIG".
std::string signalName(int signo);

// Milliseconds left until `deadline`, never negative; for poll().
int remainingMs(std::chrono::steady_clock::time_point deadline);

// A child process started for a test, with its stdout on a pipe. The destructor
// ends and reaps it, so a failing test never leaves one behind.
class ChildProcess {
public:
    // Where the child's standard error goes: this process's, or the pipe that stdout goes to.
    enum class StandardError { inherited, withStandardOutput };
    // Where the child's standard input comes from: this process's, or a pipe that writeLine() feeds.
    enum class StandardInput { inherited, pipe };

    // Starts `argv[0]` (a path) with `argv`; `env` entries ("NAME=value") are added to
    // or replace the parent's environment. Throws std::runtime_error when it cannot start.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {},
                 StandardError standardError = StandardError::inherited,
                 StandardInput standardInput = StandardInput::inherited);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }

    // The next line of stdout (without the newline), or none at end of file or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one equals `line`; false at end of file or time-out.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Writes `line` and a newline to the child's standard input (a pipe); false when it cannot.
    bool writeLine(const std::string& line);
    // Closes the child's standard input: it reads the end of the file.
    void closeInput();

    // The read end of the child's stdout, for a test that reads it its own way; and closing it, for
    // a child whose reader goes away.
    int output() const noexcept { return stdout_; }
    void closeOutput();

    // Sends a signal (nothing once reaped).
    void signal(int signo);
    // Reaps the child; the raw wait status, or none when it has not ended within the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGTERM, then SIGKILL when it lingers; reaps it.
    void stop();

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stdin_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

}  // namespace vx::test
