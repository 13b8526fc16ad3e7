/*
 * Sets up the launch stub and inspects what it and this process leave behind. The constructor
 * links the stub under each name into a fresh folder put first on PATH. It also points the stub's
 * record variable at another fresh folder, where each run leaves a <pid>.args file and a
 * <pid>.info file. waitForRuns polls for those and readRun parses them. Separately, /proc is
 * scanned for this process's children and their states, and for its open descriptors.
 */
#include "support/launch_stub/StubPrograms.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace vx::test {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string leadingPath(const std::filesystem::path& folder) {
    const auto current = environment("PATH");
    // The folder goes first so its links shadow programs of the same name; with PATH unset, the
    // folder alone is used.
    return folder.string() + (current ? ":" + *current : std::string());
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

StubRun readRun(const std::filesystem::path& argsFile) {
    StubRun run;
    // The file's stem is the run's pid, e.g. 4321.args gives 4321.
    run.pid = static_cast<pid_t>(std::stol(argsFile.stem().string()));
    const std::string args = contents(argsFile);
    std::size_t start = 0;
    // Each argument ends in a NUL, so "a\0b\0" gives a and b, and a trailing piece with no NUL
    // after it is dropped.
    for (std::size_t end; (end = args.find('\0', start)) != std::string::npos; start = end + 1) {
        run.arguments.push_back(args.substr(start, end - start));
    }
    std::istringstream info(contents(std::filesystem::path(argsFile).replace_extension(".info")));
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "fd") {
            int fd = -1;
            std::string target;
            // The target is the rest of the line after the number, so spaces in it survive: "fd 3
            // /tmp/x y" maps 3 to "/tmp/x y".
            words >> fd >> std::ws;
            std::getline(words, target);
            run.descriptors[fd] = target;
        } else if (key == "sid") {
            words >> run.sessionId;
        } else if (key == "SigBlk:") {
            // The signal masks are kept as the hex text read, not converted to numbers.
            words >> run.blockedSignals;
        } else if (key == "SigIgn:") {
            words >> run.ignoredSignals;
        }
    }
    return run;
}

}  // namespace

StubPrograms::StubPrograms(const std::vector<std::string>& names)
    : path_("PATH", leadingPath(bin_.path())),
      recordDir_("VX_STUB_RECORD_DIR", records_.path().string()),
      status_("VX_STUB_STATUS", std::nullopt) {
    // Every name becomes a link to the same VX_LAUNCH_STUB target.
    for (const auto& name : names) std::filesystem::create_symlink(VX_LAUNCH_STUB, bin_ / name);
}

// Written straight to the environment; status_ restores the value from before construction when
// this object goes.
void StubPrograms::setExitStatus(int status) { ::setenv("VX_STUB_STATUS", std::to_string(status).c_str(), 1); }

std::vector<StubRun> StubPrograms::waitForRuns(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::map<pid_t, std::filesystem::path> found;
    // Polls every 5 ms, rebuilding the set each pass; keying by pid puts the result in pid order,
    // and on timeout fewer than count runs come back.
    for (;;) {
        found.clear();
        for (const auto& entry : std::filesystem::directory_iterator(records_.path())) {
            if (entry.path().extension() == ".args") found.emplace(std::stol(entry.path().stem().string()), entry.path());
        }
        if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<StubRun> runs;
    for (const auto& [pid, path] : found) runs.push_back(readRun(path));
    return runs;
}

std::map<pid_t, char> children() {
    std::map<pid_t, char> found;
    const pid_t self = ::getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = contents(entry.path() / "stat");
        // The command name in parentheses may itself hold ')' or spaces, so fields are read after
        // the last ')': the state, then the parent pid.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        if (parent == self) found.emplace(static_cast<pid_t>(std::stol(name)), state);
    }
    return found;
}

std::vector<pid_t> zombieChildren() {
    std::vector<pid_t> zombies;
    for (const auto& [pid, state] : children()) {
        if (state == 'Z') zombies.push_back(pid);
    }
    return zombies;
}

namespace {

// Waits until no child that `counts` holds for is left.
bool waitForChildren(const std::function<bool(pid_t)>& counts, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = children();
        // A zombie child still counts as left, so true comes only once every matching child has
        // also been reaped.
        if (std::none_of(left.begin(), left.end(), [&](const auto& child) { return counts(child.first); })) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

bool waitUntilReaped(pid_t pid, std::chrono::milliseconds timeout) {
    return waitForChildren([pid](pid_t child) { return child == pid; }, timeout);
}

bool waitUntilNoChildren(std::chrono::milliseconds timeout) {
    return waitForChildren([](pid_t) { return true; }, timeout);
}

std::vector<int> openDescriptors() {
    std::vector<int> fds;
    // The iterator's own descriptor shows up as well; it is closed again by the time we return.
    std::vector<int> seen;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        seen.push_back(std::stoi(entry.path().filename().string()));
    }
    for (const int fd : seen) {
        // Each listed descriptor is checked again with fcntl, which drops the directory iterator's
        // own descriptor, closed by now.
        if (::fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
    }
    return fds;
}

}  // namespace vx::test
