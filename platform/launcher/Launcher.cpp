/*
 * Starts programs through posix_spawnp and hands each child to the reaper. `launch` rejects empty
 * names and NUL bytes, builds a NUL-terminated argv, sets up file actions and spawn attributes,
 * and spawns while holding the standard-streams mutex. `setStandardStreams` changes the target
 * descriptors under that same mutex, so a swap waits for any spawn in progress. `live` hands out
 * one SpawnLauncher that is never destroyed.
 */
#include "launcher/Launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

#include "dispatch/ChildReaper.hpp"

extern char** environ;

namespace vx::launcher {

namespace {

// `error` is an errno-style code; the message names the program.
std::system_error cannotStart(int error, const std::string& program) {
    return std::system_error(error, std::generic_category(), "cannot start \"" + program + "\"");
}

// A posix_spawn attribute object, destroyed with the scope.
template <class T, int (*init)(T*), int (*destroy)(T*)>
class SpawnObject {
public:
    // A failed init throws, so the destructor only ever destroys an initialised object.
    SpawnObject() {
        if (const int e = init(&object_)) throw std::system_error(e, std::generic_category());
    }
    ~SpawnObject() { destroy(&object_); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    T* get() { return &object_; }

private:
    T object_;
};

using FileActions =
    SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

struct StandardStreams {
    std::mutex mutex;  // held while a program starts, so that the descriptors stay open meanwhile
    int output = -1;
    int error = -1;
};

StandardStreams& standardStreams() {
    // Deliberately leaked: the mutex must outlive static destruction while other threads may still
    // launch.
    static StandardStreams* const streams = new StandardStreams;  // launches may run while the process exits
    return *streams;
}

class SpawnLauncher final : public Launcher {
public:
    void launch(const std::string& program, const std::vector<std::string>& arguments) override {
        // A NUL byte would cut a text short without a word.
        bool hasNul = program.find('\0') != std::string::npos;
        for (const auto& argument : arguments) hasNul = hasNul || argument.find('\0') != std::string::npos;
        if (program.empty() || hasNul) throw cannotStart(EINVAL, program);

        // argv[0] is the program as given, then each argument, then the null terminator, hence two
        // extra slots.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        // posix_spawnp takes non-const pointers; the strings outlive the spawn call.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        FileActions actions;
        Attributes attributes;
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        int e = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        StandardStreams& streams = standardStreams();
        // The guard lasts until the function returns, through posix_spawnp, so the descriptors
        // read below cannot be swapped or closed before the child has duplicated them.
        std::lock_guard lock(streams.mutex);
        // -1 adds no action, and the child keeps this process's own fds 1 and 2.
        if (!e && streams.output >= 0) e = ::posix_spawn_file_actions_adddup2(actions.get(), streams.output, STDOUT_FILENO);
        if (!e && streams.error >= 0) e = ::posix_spawn_file_actions_adddup2(actions.get(), streams.error, STDERR_FILENO);
        // Closes every descriptor from 3 upward in the child.
        if (!e) e = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
        if (!e) e = ::posix_spawnattr_setsigmask(attributes.get(), &none);
        if (!e) e = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
        if (!e) {
            // The mask and defaults set above take effect only with these flags; SETSID gives the
            // child a new session.
            e = ::posix_spawnattr_setflags(attributes.get(),
                                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        if (e) throw cannotStart(e, program);

        pid_t pid = 0;
        // posix_spawnp returns the error code instead of setting errno; a name without "/" is
        // searched in PATH.
        e = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        if (e) throw cannotStart(e, program);
        // The pid goes to the reaper so the ended child leaves no zombie.
        dispatch::reapChildWhenItEnds(pid);
    }
};

}  // namespace

void setStandardStreams(int output, int error) noexcept {
    StandardStreams& streams = standardStreams();
    std::lock_guard lock(streams.mutex);
    streams.output = output;
    streams.error = error;
}

std::shared_ptr<Launcher> live() {
    // Never destroyed: other threads may still launch while the process exits.
    static const auto* launcher = new std::shared_ptr<Launcher>(std::make_shared<SpawnLauncher>());
    return *launcher;
}

}  // namespace vx::launcher
