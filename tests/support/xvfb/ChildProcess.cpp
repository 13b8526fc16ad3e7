/*
 * Starts helper programs for tests with fork and execve and talks to them over pipes, with small
 * helpers for tests about signals. ExecImage lays out the argument and environment arrays before
 * fork, so the child needs no allocation before exec. ChildProcess owns the child's pid and the
 * parent's ends of its stdout pipe and optional stdin pipe. readLine keeps unread bytes in buffer_
 * between calls. wait, stop and the destructor share reaped_, so the pid is reaped at most once
 * and never signalled after that.
 */
#include "support/xvfb/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vx::test {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

std::vector<std::string> ownFatalSignals() {
    std::vector<std::string> env;
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        // The current value is kept and the switches are appended after it, e.g.
        // ASAN_OPTIONS=detect_leaks=0 becomes "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:…"; an
        // unset variable gives a value starting with ':'.
        env.push_back(std::string(name) + "=" + (value != nullptr ? value : "") +
                      ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:handle_sigtrap=0");
    }
    return env;
}

void noCoreFiles() {
    // Soft and hard limits are both zero, so an unprivileged process cannot raise them again, and
    // children inherit them; the result of setrlimit is not checked.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

std::vector<int> signalsThatEndAProcess() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    // SIGRTMIN and SIGRTMAX are not fixed constants in glibc, so the real-time range is read on
    // each call.
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
    return signals;
}

std::string signalName(int signo) {
    // Tested before sigabbrev_np so that real-time signals are named by their distance from
    // SIGRTMIN, e.g. SIGRTMIN+3 gives "RTMIN+3".
    if (signo >= SIGRTMIN && signo <= SIGRTMAX) return "RTMIN+" + std::to_string(signo - SIGRTMIN);
    const char* name = ::sigabbrev_np(signo);
    // Without a known abbreviation the number itself is the name, e.g. "99".
    return name != nullptr ? name : std::to_string(signo);
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, so poll returns at once instead of getting a negative
    // time-out, which would make it wait without end.
    return left < 0 ? 0 : static_cast<int>(left);
}

ExecImage::ExecImage(std::vector<std::string> argv, const std::vector<std::string>& env)
    : argvStrings_(std::move(argv)), parent_(getpid()) {
    if (argvStrings_.empty()) throw std::invalid_argument("ExecImage: empty argv");
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The name keeps its '=', so "PATH=" matches "PATH=/bin" but not "PATHEXT=…". An entry
        // with no '=' gives an empty name, which every added entry matches.
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        // rfind(name, 0) == 0 is a prefix test: an inherited entry is dropped when any entry in
        // `env` sets the same variable.
        for (const auto& add : env) replaced = replaced || add.rfind(name, 0) == 0;
        if (!replaced) envStrings_.push_back(entry);
    }
    envStrings_.insert(envStrings_.end(), env.begin(), env.end());
    // The pointers point into the owned strings, which are never changed afterwards, so argv_ and
    // envp_ stay valid as long as the object lives.
    for (auto& a : argvStrings_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : envStrings_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

void ExecImage::execInChild() const noexcept {
    sigset_t none;
    sigemptyset(&none);
    // execve keeps the signal mask, so this step lets the program start with no signal blocked,
    // whatever the forking thread had blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The display layer has this process ignore SIGPIPE; programs start with its default action.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &byDefault, nullptr);
    // Dies with the test program, however that ends (an abort, ctest's time-out): a child left
    // behind would hold the test's output pipes open and ctest would wait for them.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // parent_ was taken before fork: if the parent has already gone, the death signal can no
    // longer come, so the child ends itself.
    if (getppid() != parent_) _exit(127);
    execve(argv_[0], argv_.data(), envp_.data());
    // Reached only when execve fails, e.g. when argv[0] is not an executable path.
    _exit(127);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env, StandardError standardError,
                           StandardInput standardInput) {
    // Built before fork, so the child only uses the prepared arrays.
    const ExecImage image(std::move(argv), env);
    int fds[2];
    int in[2] = {-1, -1};
    // O_CLOEXEC closes the original pipe ends in the program; the copies dup2 makes lack the flag,
    // so only fds 0, 1 and 2 reach it.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("ChildProcess: pipe failed");
    if (standardInput == StandardInput::pipe && pipe2(in, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("ChildProcess: pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        // Ends that were never opened hold -1 and are skipped.
        for (int fd : {fds[0], fds[1], in[0], in[1]}) {
            if (fd >= 0) close(fd);
        }
        throw std::runtime_error("ChildProcess: fork failed");
    }
    if (pid_ == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (standardError == StandardError::withStandardOutput) dup2(fds[1], STDERR_FILENO);
        if (in[0] >= 0) dup2(in[0], STDIN_FILENO);
        image.execInChild();
    }
    // With the write end closed here, readLine sees end of file once the child, and anything that
    // inherited its stdout, has closed it.
    close(fds[1]);
    stdout_ = fds[0];
    if (in[0] >= 0) close(in[0]);
    stdin_ = in[1];
}

ChildProcess::~ChildProcess() {
    // stop returns at once when the child was already reaped or never started.
    stop();
    if (stdout_ >= 0) close(stdout_);
    if (stdin_ >= 0) close(stdin_);
}

bool ChildProcess::writeLine(const std::string& line) {
    if (stdin_ < 0) return false;
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(stdin_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // An error or a zero-byte write returns false; part of the line may already have been
        // written.
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::closeOutput() {
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
}

void ChildProcess::closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines left over from an earlier read are served before the pipe is read again.
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        // After end of file, no more lines come; a last piece without a newline stays in buffer_
        // and is never returned.
        if (stdout_ < 0) return std::nullopt;
        pollfd p{stdout_, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // poll returning 0 means the time-out ran out.
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(stdout_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error closes the pipe. The next pass finds no full line in the
        // buffer and returns none, and later calls return none at once.
        if (n <= 0) {
            close(stdout_);
            stdout_ = -1;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Each read gets only the time left, so the whole search keeps within `timeout`; lines that do
    // not match are thrown away.
    while (auto got = readLine(std::chrono::milliseconds(remainingMs(deadline)))) {
        if (*got == line) return true;
    }
    return false;
}

void ChildProcess::signal(int signo) {
    if (!reaped_ && pid_ > 0) ::kill(pid_, signo);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (reaped_ || pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll, repeated every 5 ms until the deadline.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return status;
        }
        // An error other than EINTR, e.g. ECHILD when the pid is no longer a child to reap, marks
        // it reaped so that signal() and stop() leave that pid alone.
        if (r < 0 && errno != EINTR) {
            reaped_ = true;
            return std::nullopt;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::stop() {
    if (reaped_ || pid_ <= 0) return;
    signal(SIGTERM);
    // The child gets 3 seconds to end after SIGTERM before SIGKILL, and then up to 10 seconds to
    // be reaped.
    if (wait(std::chrono::seconds(3))) return;
    signal(SIGKILL);
    wait(std::chrono::seconds(10));
}

}  // namespace vx::test
