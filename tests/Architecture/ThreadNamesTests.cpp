#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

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
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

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
    serialRan.get_future().wait();
    globalRan.get_future().wait();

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

    // session: the logind watcher, held where it reports that there is no bus.
    std::promise<void> logindLost;
    vx::session::LogindSleepWatcher logind([](bool) {}, [&, released = hold.released](const std::string&) {
        logindLost.set_value();
        released.wait();
    });
    logindLost.get_future().wait();

    // message_port: the serve loop (of the tests); MessagePortCommunication: a server, and a client's exchange,
    // held in the server's handler.
    vx::msgport::ServeLoop loop(vx::msgport::LocalPort::create("vx.t-loop"),
                                [](std::int32_t, std::optional<std::vector<std::uint8_t>>) { return std::nullopt; });
    std::promise<void> arrived;
    const auto server = vx::MessagePorts::Server::create(vx::MessagePorts::Name("vx.t"),
                                                         std::make_shared<HeldHandler>(hold.released, arrived));
    ASSERT_NE(server, nullptr);
    vx::MessagePorts::Client(vx::MessagePorts::Name("vx.t")).requestOnOwnThread(std::nullopt, [](auto) {});
    arrived.get_future().wait();

    const auto after = threadNames();
    console.stop();
    hold.release.set_value();

    std::set<std::string> started;
    for (const auto& [id, name] : after) {
        if (before.contains(id)) continue;
        EXPECT_NE(name, programName) << "thread " << id << " has no name of its own";
        started.insert(name);
    }
    for (const char* name : {"vx.t-serial", "vx.global", "vx.dispatch", "vx.x11-watch", "vx.suite-watch",
                             "vx.viewer-send", "vx.console", "vx.logind", "vx.serve-loop", "Machport: vx.t",
                             "vx.port-send"}) {
        EXPECT_TRUE(started.contains(name)) << name;
    }
    EXPECT_TRUE(vx::MessagePorts::Client::waitUntilNoSendsInFlight(10s));
}

}  // namespace
