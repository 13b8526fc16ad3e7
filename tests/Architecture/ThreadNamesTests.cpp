#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MessagePortCommunication/MessagePortMessageHandler.hpp"
#include "MessagePortCommunication/MessagePortsClient.hpp"
#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/ServeLoop.hpp"
#include "pasteboard/X11Pasteboard.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/ConsoleCapture.hpp"
#include "remote_log_viewer/Transport.hpp"
#include "session/LogindSleepWatcher.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/Xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using vx::test::ScopedEnvironment;
using vx::test::TemporaryFolder;

std::string commOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string name;
    std::getline(in, name);
    return name;
}

// Each thread of this process by its id, with the name `ps -L` shows.
std::map<std::string, std::string> threadNames() {
    std::map<std::string, std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        names[task.path().filename()] = commOf(task.path() / "comm");
    }
    return names;
}

// Held by the threads that would otherwise end at once (a handler, a watcher with no bus) until the
// names have been read.
struct Hold {
    std::promise<void> promise;
    std::shared_future<void> released = promise.get_future().share();
    bool done = false;
    void release() {
        if (!std::exchange(done, true)) promise.set_value();
    }
};

// Releases the held threads however the test ends, before the watcher and the server that wait for them
// are destroyed.
struct ReleaseOnExit {
    Hold& hold;
    ~ReleaseOnExit() { hold.release(); }
};

// Waits long enough for a loaded machine; a thread that never comes fails the test instead of hanging it.
bool came(std::future<void> future) { return future.wait_for(60s) == std::future_status::ready; }

class HeldHandler final : public vx::MessagePortMessageHandler {
public:
    HeldHandler(std::shared_future<void> released, std::promise<void>& arrived)
        : released_(std::move(released)), arrived_(arrived) {}
    std::optional<vx::MessagePorts::Bytes> handle(std::int32_t, std::optional<vx::MessagePorts::Bytes>) override {
        arrived_.set_value();
        released_.wait();
        return std::nullopt;
    }

private:
    std::shared_future<void> released_;
    std::promise<void>& arrived_;
};

// A thread a layer starts and leaves unnamed carries the program's name, which tells nobody reading `ps -L`,
// a core file or a sanitizer's report what it is. Every layer that starts threads starts them here, and each
// new thread must have a name of its own; the names docs/architecture.md lists must all be there.
TEST(ThreadNames, EveryThreadTheLayersStartHasAName) {
    const std::string programName = commOf("/proc/self/comm");
    // ThreadSanitizer's runtime starts a thread of its own with the program's first; one made first leaves
    // only the layers' threads to come.
    std::thread([] {}).join();
    const auto before = threadNames();
    Hold hold;
    TemporaryFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().string());
    ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string());

    // dispatch: a serial queue's worker, the global pool, the manager thread (timers).
    vx::dispatch::DispatchQueue serial("vx.t-serial");
    std::promise<void> serialRan, globalRan;
    serial.async([&, released = hold.released] {
        serialRan.set_value();
        released.wait();
    });
    vx::dispatch::DispatchQueue::global().async([&] { globalRan.set_value(); });
    vx::dispatch::DispatchQueue::global().asyncAfter(vx::dispatch::DispatchTimeInterval::milliseconds(1), [] {});
    ASSERT_TRUE(came(serialRan.get_future()));
    ASSERT_TRUE(came(globalRan.get_future()));

    // pasteboard: the X11 watcher.
    vx::test::Xvfb xvfb;
    vx::pasteboard::X11Pasteboard::Options options;
    options.displayName = xvfb.displayName();
    const auto pasteboard = vx::pasteboard::X11Pasteboard::create(std::move(options));
    ASSERT_NE(pasteboard, nullptr);

    // defaults: the suite watcher, started with a suite's first observer.
    const auto suite = vx::defaults::FileUserDefaults::open("vx.t-threads");
    const auto observation = suite->observe("k", [](const std::optional<vx::plist::Value>&) {});

    // remote_log_viewer: the viewer client's sender, the console capture's drain.
    vx::remote_log_viewer::Client viewer(std::make_shared<vx::remote_log_viewer::MemoryTransport>());
    vx::remote_log_viewer::ConsoleCapture console([](std::string_view, std::string) {});

    // message_port: the serve loop (of the tests); MessagePortCommunication: a server, and a client's exchange,
    // held in the server's handler.
    vx::msgport::ServeLoop loop(vx::msgport::LocalPort::create("vx.t-loop"),
                                [](std::int32_t, std::optional<std::vector<std::uint8_t>>) { return std::nullopt; });
    std::promise<void> arrived;
    const auto server = vx::MessagePorts::Server::create(vx::MessagePorts::Name("vx.t"),
                                                         std::make_shared<HeldHandler>(hold.released, arrived));
    ASSERT_NE(server, nullptr);

    // session: the logind watcher, held where it reports that there is no bus.
    std::promise<void> logindLost;
    vx::session::LogindSleepWatcher logind([](bool) {}, [&, released = hold.released](const std::string&) {
        logindLost.set_value();
        released.wait();
    });

    vx::MessagePorts::Client(vx::MessagePorts::Name("vx.t")).requestOnOwnThread(std::nullopt, [](auto) {});
    const ReleaseOnExit releaseOnExit{hold};
    EXPECT_TRUE(came(logindLost.get_future()));
    EXPECT_TRUE(came(arrived.get_future()));

    // A thread names itself once it runs: the names are read again until every new thread has one and every
    // expected one has been seen (a client's exchange ends within its time-out), or a few seconds have passed.
    const std::set<std::string> expected{"vx.t-serial",    "vx.global",      "vx.dispatch", "vx.x11-watch",
                                         "vx.suite-watch", "vx.viewer-send", "vx.console",  "vx.logind",
                                         "vx.serve-loop",  "Machport: vx.t", "vx.port-send"};
    std::set<std::string> seen;
    std::vector<std::string> unnamed, missing;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        unnamed.clear();
        for (const auto& [id, name] : threadNames()) {
            if (before.contains(id)) continue;
            if (name == programName) unnamed.push_back(id);
            seen.insert(name);
        }
        missing.clear();
        std::ranges::set_difference(expected, seen, std::back_inserter(missing));
        if (unnamed.empty() && missing.empty()) break;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    console.stop();
    hold.release();

    EXPECT_EQ(unnamed, std::vector<std::string>{}) << "threads without a name of their own";
    EXPECT_EQ(missing, std::vector<std::string>{}) << "names not seen";
    EXPECT_TRUE(vx::MessagePorts::Client::waitUntilNoSendsInFlight(10s));
}

}  // namespace
