/*
 * Runs a private sd-bus loop on its own thread, turning logind's PrepareForSleep broadcasts into
 * onSleep calls and reporting a permanent loss of the bus once through onLost. The constructor
 * makes an eventfd that serves as the stop signal, then starts the thread. run opens the system
 * bus, asks for the match without waiting for the reply, and then alternates sd_bus_process with a
 * poll on both the bus descriptor and the eventfd. The callbacks run only inside sd_bus_process on
 * that thread, so a Context kept on run's stack is enough. The destructor signals the eventfd and
 * joins the thread.
 */
#include "session/LogindSleepWatcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vx::session {

namespace {

// The one rule: the bus hands over only this member of logind's manager, sent by the owner of its name.
constexpr const char* kMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

// Closes the connection as well as dropping the reference.
struct BusRelease {
    void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusRelease>;

struct SlotRelease {
    void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotRelease>;

// sd-bus reports failures as negative errno values.
std::string describe(int negativeErrno) { return std::strerror(-negativeErrno); }

// What the watcher's callbacks reach through sd-bus's user data.
struct Context {
    // Points at the watcher's own member, which outlives the thread.
    const std::function<void(bool)>* onSleep;
    bool lost = false;
    std::string why;
};

int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* context = static_cast<Context*>(userdata);
    // A signal addressed to us is not logind's broadcast (match rules do not filter those).
    if (sd_bus_message_get_destination(message) != nullptr) return 0;
    // Checking the signature first means a malformed signal is ignored rather than misread.
    if (!sd_bus_message_has_signature(message, "b")) return 0;
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
    (*context->onSleep)(sleeping != 0);
    return 0;
}

int onMatchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* context = static_cast<Context*>(userdata);
    // The reply to the asynchronous AddMatch. An error means nothing will ever arrive, so run ends
    // after it sees `lost`.
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        context->lost = true;
        context->why = std::string("the system bus refused to watch logind: ") +
                       (error->message ? error->message : (error->name ? error->name : "unknown error"));
    }
    return 0;
}

// Milliseconds until sd-bus's next deadline (an absolute monotonic time in µs), or -1 for none.
int pollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    // UINT64_MAX means sd-bus has no deadline, so poll waits with no bound.
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    if (deadline <= nowUs) return 0;
    // Rounds up so poll does not wake just before the deadline and spin. For example, 1500 µs
    // ahead gives 2 ms.
    return static_cast<int>((deadline - nowUs + 999) / 1000);
}

}  // namespace

LogindSleepWatcher::LogindSleepWatcher(std::function<void(bool sleeping)> onSleep,
                                       std::function<void(const std::string& why)> onLost)
    : onSleep_(std::move(onSleep)), onLost_(std::move(onLost)), stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Throws before any thread exists, so nothing needs joining.
    if (stop_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "vx.logind");
        run();
    });
}

LogindSleepWatcher::~LogindSleepWatcher() {
    const std::uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    close(stop_);
}

void LogindSleepWatcher::run() {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    if (r < 0) {
        onLost_("no system bus (" + describe(r) + "): sleep and wake are not followed");
        return;
    }
    Bus bus(raw);
    Context context{&onSleep_, false, {}};
    sd_bus_slot* rawSlot = nullptr;
    // Asynchronous, so that stopping never waits for a bus that does not answer.
    r = sd_bus_add_match_async(bus.get(), &rawSlot, kMatch, onSignal, onMatchInstalled, &context);
    if (r < 0) {
        onLost_("cannot watch logind on the system bus (" + describe(r) + "): sleep and wake are not followed");
        return;
    }
    Slot slot(rawSlot);
    for (;;) {
        // A positive result means a message was handled and more may be waiting.
        r = sd_bus_process(bus.get(), nullptr);
        if (context.lost) {
            onLost_(context.why + ": sleep and wake are not followed");
            return;
        }
        if (r < 0 || sd_bus_is_open(bus.get()) <= 0) {
            onLost_("the system bus went away" + (r < 0 ? " (" + describe(r) + ")" : std::string()) +
                    ": sleep and wake are no longer followed");
            return;
        }
        if (r > 0) continue;  // more may be queued
        pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                         {stop_, POLLIN, 0}};
        // EINTR is not a failure; the loop simply processes and polls again.
        if (poll(fds, 2, pollTimeout(bus.get())) < 0 && errno != EINTR) {
            onLost_(std::string("cannot wait for the system bus (") + std::strerror(errno) +
                    "): sleep and wake are no longer followed");
            return;
        }
        // The eventfd is never read, so once signalled it ends the loop at the next check.
        if (fds[1].revents & POLLIN) return;
    }
}

}  // namespace vx::session
