/*
 * Runs the programs under test and inspects them from outside: runProgram captures a child's two
 * output streams under a deadline, the /proc readers check a live process's signal mask, address
 * space and state, and parseJsonLine turns the listener's output lines into maps. HelperSession
 * builds the scene in a fixed order: runtime directory, then listener, then the sleeping parent,
 * then the helper with that parent's pid. It tears the scene down in the reverse order.
 */
#include "PasteboardInteractionCLI/HelperHarness.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace vx::test {

namespace {

using Clock = std::chrono::steady_clock;

// Nothing is checked here: empty or non-numeric text yields 0, as strtod and strtoll give.
double toDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
long long toInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

// Both paths are compiled in through build-time macros.
std::string helperPath() { return VX_HELPER_PATH; }
std::string listenerPath() { return VX_MSGPORT_LISTENER_PATH; }

// A process ended by a signal has no exit status, so SIGKILL gives none, while exit(3) gives 3.
std::optional<int> exitStatusOf(std::optional<int> waitStatus) {
    if (!waitStatus || !WIFEXITED(*waitStatus)) return std::nullopt;
    return WEXITSTATUS(*waitStatus);
}

std::optional<int> ProgramOutcome::exitStatus() const { return exitStatusOf(waitStatus); }

ProgramOutcome runProgram(std::vector<std::string> argv, std::vector<std::string> env,
                          std::chrono::milliseconds timeout) {
    const ExecImage image(std::move(argv), env);

    int out[2];
    int err[2];
    // The pipes are close-on-exec so that the test keeps no stray copies in the child; the
    // descriptors that dup2 makes in the child do not inherit that flag, so stdout and stderr
    // survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("runProgram: pipe failed");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("runProgram: pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        for (const int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        throw std::runtime_error("runProgram: fork failed");
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        image.execInChild();
    }
    // The parent must close its copies of the write ends, or read would never see end of file.
    close(out[1]);
    close(err[1]);

    ProgramOutcome outcome;
    const auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.standardOutput, &outcome.standardError};
    int open = 2;
    // Reading stops once both streams reach end of file, or when poll fails or the deadline
    // passes; a descendant that keeps a pipe open holds the loop until the deadline.
    while (open > 0) {
        const int ready = poll(fds, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // End of file or a read error retires that stream; an interrupted read is simply tried
            // again on the next poll.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    // The child is reaped by polling every 2 ms; past the deadline it is killed and reaped, and
    // waitStatus stays empty so exitStatus() reports none.
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            outcome.waitStatus = status;
            return outcome;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return outcome;
        }
        std::this_thread::sleep_for(2ms);
    }
}

ProgramOutcome runHelper(std::vector<std::string> arguments, std::vector<std::string> env,
                         std::chrono::milliseconds timeout) {
    arguments.insert(arguments.begin(), helperPath());
    return runProgram(std::move(arguments), std::move(env), timeout);
}

// Comparing /proc/<pid>/exe with the executable rejects the forked child before its exec, which
// still runs the test binary. SigBlk is a hex mask with bit signo-1 for each blocked signal; for
// SIGTERM (15) that is bit 14, 0x4000.
bool waitUntilSignalBlocked(pid_t pid, const std::string& executable, int signo, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const auto want = std::filesystem::weakly_canonical(executable);
    const std::string proc = "/proc/" + std::to_string(pid);
    for (;;) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
        if (!ec && exe == want) {
            std::ifstream status(proc + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigBlk:", 0) != 0) continue;
                const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
                if (mask & (1ULL << (signo - 1))) return true;
            }
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// VmSize is given in kB, so 200000 kB becomes 204800000 bytes, and the soft and hard limits are
// both set to that plus headroom. Without a VmSize line mapped stays 0, and the short-circuit
// returns false without calling prlimit.
bool limitAddressSpace(pid_t pid, std::size_t headroom) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::size_t mapped = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    }
    const rlimit limit{mapped + headroom, mapped + headroom};
    return mapped > 0 && ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

// Falls back to 4194304 when the file cannot be read or holds no positive number.
pid_t maximumProcessIdentifier() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long value = 0;
    in >> value;
    return value > 0 ? static_cast<pid_t>(value) : 4194304;
}

RuntimeDirectory::RuntimeDirectory() {
    // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-helper-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("RuntimeDirectory: mkdtemp failed");
    path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
RuntimeDirectory::~RuntimeDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Reads one level only. String values are unescaped, and any other value is kept as raw text up to
// the next ',' or '}' with trailing blanks cut, so 7 gives "7" and 1.5 gives "1.5". A repeated key
// keeps its last value, and anything after the closing brace is ignored.
std::optional<std::map<std::string, std::string>> parseJsonLine(const std::string& line) {
    std::map<std::string, std::string> object;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    auto parseString = [&]() -> std::optional<std::string> {
        if (i >= line.size() || line[i] != '"') return std::nullopt;
        ++i;
        std::string out;
        while (i < line.size() && line[i] != '"') {
            char c = line[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the very end of the line has nothing to escape, so the string fails.
            if (i >= line.size()) return std::nullopt;
            c = line[i++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i + 4 > line.size()) return std::nullopt;
                    const unsigned long code = std::strtoul(line.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    if (code >= 0x80) return std::nullopt;  // the listener escapes control characters only
                    out += static_cast<char>(code);
                    break;
                }
                // Other escapes, such as \" and \\, stand for the character itself.
                default: out += c;
            }
        }
        // Reaching the end without a closing quote fails, as in {"text":"unterminated}.
        if (i >= line.size()) return std::nullopt;
        ++i;
        return out;
    };
    skipBlanks();
    if (i >= line.size() || line[i++] != '{') return std::nullopt;
    for (;;) {
        skipBlanks();
        // An empty object is accepted only right after '{', so "{}" parses while {"a":1,} fails
        // when the key parser meets '}'.
        if (i < line.size() && line[i] == '}' && object.empty()) return object;
        auto key = parseString();
        if (!key) return std::nullopt;
        skipBlanks();
        if (i >= line.size() || line[i++] != ':') return std::nullopt;
        skipBlanks();
        std::optional<std::string> value;
        if (i < line.size() && line[i] == '"') {
            value = parseString();
        } else {
            const auto end = line.find_first_of(",}", i);
            if (end == std::string::npos) return std::nullopt;
            value = line.substr(i, end - i);
            while (!value->empty() && value->back() == ' ') value->pop_back();
            i = end;
        }
        if (!value) return std::nullopt;
        object[*key] = *value;
        skipBlanks();
        if (i >= line.size()) return std::nullopt;
        const char c = line[i++];
        if (c == '}') return object;
        if (c != ',') return std::nullopt;
    }
}

// The listener's first line must be an object with event "listening" that names its port; it has
// 10 s to print it. A listening line without "port" makes at() throw std::out_of_range.
Listener::Listener(const RuntimeDirectory& runtimeDirectory, const std::string& identifier,
                   std::vector<std::string> extraArgs) {
    std::vector<std::string> argv{listenerPath(), "--message-port-identifier", identifier};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<ChildProcess>(std::move(argv), std::vector<std::string>{runtimeDirectory.environmentEntry()});
    const auto line = process_->readLine(10s);
    const auto object = line ? parseJsonLine(*line) : std::nullopt;
    if (!object || object->count("event") == 0 || object->at("event") != "listening") {
        throw std::runtime_error("msgport-listener did not start listening");
    }
    portName_ = object->at("port");
}

std::optional<std::string> Listener::nextLine(std::chrono::milliseconds timeout) { return process_->readLine(timeout); }

// Each read gets only what is left of the one deadline, so skipped lines (non-JSON, or requests
// without a text) cannot stretch the total wait. A text line that lacks changeCount, pid, time or
// received makes at() throw.
std::optional<ListenerRequest> Listener::nextRequest(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (auto line = process_->readLine(std::chrono::milliseconds(remainingMs(deadline)))) {
        const auto object = parseJsonLine(*line);
        if (!object || object->count("text") == 0) continue;
        ListenerRequest request;
        request.changeCount = toInteger(object->at("changeCount"));
        request.text = object->at("text");
        request.pid = static_cast<pid_t>(toInteger(object->at("pid")));
        request.time = toDouble(object->at("time"));
        request.received = toDouble(object->at("received"));
        return request;
    }
    return std::nullopt;
}

// Keeps collecting until a read comes back empty, which at the latest happens when the window's
// deadline has passed.
std::vector<ListenerRequest> Listener::requestsWithin(std::chrono::milliseconds window) {
    std::vector<ListenerRequest> requests;
    const auto deadline = Clock::now() + window;
    while (auto request = nextRequest(std::chrono::milliseconds(remainingMs(deadline)))) requests.push_back(*request);
    return requests;
}

// The sleep far outlasts any test, so the parent only ends when a test or the session ends it.
std::unique_ptr<ChildProcess> startParent() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "100000"});
}

// The child is killed but not waited for, so it stays a zombie. The state letter sits two
// characters after the last ')', as in "1234 (sleep) Z 1 ...". If no Z appears within 10 s, the
// child is dropped and null is returned.
std::unique_ptr<ChildProcess> startZombieParent() {
    auto parent = startParent();
    parent->signal(SIGKILL);
    const std::string stat = "/proc/" + std::to_string(parent->pid()) + "/stat";
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        // The state follows the command name in parentheses, which may itself hold blanks.
        const auto paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return parent;
        std::this_thread::sleep_for(1ms);
    }
    return nullptr;
}

bool clearActiveWindow(const std::string& display) {
    Display* dpy = openDisplay(display);
    if (dpy == nullptr) return false;
    // XSync makes sure the server has carried out the deletion before the connection closes.
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False));
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

// A function-local static: it is built on the first call and destroyed at program exit.
Xvfb& sharedXvfb() {
    static Xvfb xvfb;
    return xvfb;
}

HelperSession::HelperSession() : HelperSession(Options{}) {}

// Members are set up in declaration order, so display_ and runtimeDirectory_ exist before the body
// runs. The listener starts first so its port exists before the helper sends. The parent starts
// next because its pid goes on the helper's command line. Both children get XDG_RUNTIME_DIR from
// the same directory.
HelperSession::HelperSession(Options options)
    : options_(std::move(options)), display_(options_.display.empty() ? sharedXvfb().displayName() : options_.display) {
    if (options_.startListener) {
        listener_ = std::make_unique<Listener>(runtimeDirectory_, options_.identifier, options_.listenerArgs);
    }
    parent_ = startParent();
    std::vector<std::string> argv{helperPath(), "--parent-pid", std::to_string(parent_->pid()),
                                  "--message-port-identifier", options_.identifier};
    if (options_.blockedApplications) {
        argv.push_back("--blocked-applications");
        argv.push_back(*options_.blockedApplications);
    }
    argv.insert(argv.end(), options_.helperArgs.begin(), options_.helperArgs.end());
    std::vector<std::string> env{"DISPLAY=" + display_, runtimeDirectory_.environmentEntry()};
    env.insert(env.end(), options_.helperEnv.begin(), options_.helperEnv.end());
    helper_ = std::make_unique<ChildProcess>(std::move(argv), std::move(env),
                                             options_.captureHelperStandardError
                                                 ? ChildProcess::StandardError::withStandardOutput
                                                 : ChildProcess::StandardError::inherited);
}

// The helper goes first, then the clipboard clients, the parent and the listener.
// runtimeDirectory_ is destroyed implicitly after this body, so the directory goes last.
HelperSession::~HelperSession() {
    helper_.reset();
    probes_.clear();
    parent_.reset();
    listener_.reset();
}

Listener& HelperSession::listener() {
    // Sessions built with startListener false have no listener to return.
    if (!listener_) throw std::logic_error("HelperSession: started without a listener");
    return *listener_;
}

// The default WM_CLASS is added only when args is empty. Passing {"--gtk-application-id", ...}
// therefore yields a client without --wm-class.
std::unique_ptr<ChildProcess> HelperSession::copy(const std::string& text, std::vector<std::string> args) {
    std::vector<std::string> all{"--text", text};
    if (args.empty()) all.insert(all.end(), {"--wm-class", "editor,Editor"});
    all.insert(all.end(), args.begin(), args.end());
    return startClipboardClient(display_, std::move(all));
}

// Each round copies "probe n" and waits up to 300 ms, or less near the deadline. Any request that
// arrives meanwhile without the "probe " prefix is read and dropped. The first probe seen may come
// from an earlier round. The probe clients are kept in probes_ so that the helper can still read
// their copies.
std::optional<ListenerRequest> HelperSession::waitUntilDelivering(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (int n = 1; Clock::now() < deadline; ++n) {
        const std::string probe = "probe " + std::to_string(n);
        probes_.push_back(copy(probe, {"--wm-class", "probe,Probe"}));
        const auto wait = std::min(std::chrono::milliseconds(remainingMs(deadline)), std::chrono::milliseconds(300));
        const auto waitDeadline = Clock::now() + wait;
        while (auto request = listener().nextRequest(std::chrono::milliseconds(remainingMs(waitDeadline)))) {
            if (request->text.rfind("probe ", 0) == 0) return request;
        }
    }
    return std::nullopt;
}

// The helper's path lets the check reject the moment before its exec.
bool HelperSession::waitUntilSigtermBlocked(std::chrono::milliseconds timeout) {
    return waitUntilSignalBlocked(helper_->pid(), helperPath(), SIGTERM, timeout);
}

std::optional<int> HelperSession::waitForExit(std::chrono::milliseconds timeout) {
    return exitStatusOf(helper_->wait(timeout));
}

}  // namespace vx::test
