#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../RecordingHandler.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VortaLogging/Dep+UserDefaults+VortaLogger.hpp"
#include "VortaLogging/VortaLog.hpp"
#include "crash_report/CrashReporter.hpp"
#include "dependencies/DependencyContext.hpp"
#include "plist/BinaryReader.hpp"
#include "remote_log_viewer/Client.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

// What the tests of this program share. The process bootstraps logging with the remote viewer off,
// after making one logger; the level lives in a store of its own. Child runs of the program
// (VX_ROOT_LOG_CHILD set) do none of that: each of their bodies starts logging in the live context on
// the suite file of XDG_CONFIG_HOME.

namespace vx::testing::root {

using remote_log_viewer::Client;

inline constexpr const char* childVariable = "VX_ROOT_LOG_CHILD";

inline bool isChild() { return std::getenv(childVariable) != nullptr; }

inline std::size_t viewerHeld() { return Client::shared().status().held; }

// Keeps each event's message with how many messages the viewer client held when it arrived.
class OrderTransport final : public crash_report::Transport {
public:
    void send(crash_report::Envelope envelope) override {
        const std::size_t held = viewerHeld();
        std::lock_guard lock(mutex_);
        events_.emplace_back(envelope.event.message, held);
    }
    std::vector<std::pair<std::string, std::size_t>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::size_t>> events_;
};

struct Process {
    std::shared_ptr<MockUserDefaults> store = std::make_shared<MockUserDefaults>("levels");
    std::shared_ptr<OrderTransport> crashReports = std::make_shared<OrderTransport>();
    std::optional<VortaLogger> early;
};

inline Process& process() {
    static Process* const made = new Process();
    return *made;
}


inline const VortaLog& rootOf(const VortaLogger& logger) {
    const auto* root = dynamic_cast<const VortaLog*>(&logger.logger().handler());
    if (root == nullptr) throw std::logic_error("not a root handler");
    return *root;
}

// A logger made through the factory whose root hands records to `handlers` instead.
inline VortaLogger rootOver(std::vector<std::shared_ptr<logging::LogHandler>> handlers) {
    logging::Logger logger("over");
    dynamic_cast<VortaLog&>(logger.mutableHandler()).logHandlers = std::move(handlers);
    return VortaLogger(logger);
}

// Every test starts and ends at the default level, with the viewer client as bootstrapping left it.
class RootHandler : public RecordingTest {
protected:
    void SetUp() override {
        if (isChild()) GTEST_SKIP();
        persistedLogLevel().setWrappedValue(LogLevel::debug);
    }
    void TearDown() override {
        if (isChild()) return;
        flushLoggingQueue();
        persistedLogLevel().setWrappedValue(LogLevel::debug);
        Client::shared().setOptions(18);
        Client::shared().setBufferLimit(5000);
    }
    MockUserDefaults& store() { return *process().store; }
};


// Child bodies start logging this way: each runs in a process of its own, in the live context.

inline void writeStdout(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

inline void startLiveLogging() {
    deps::setProcessContext(deps::DependencyContext::live);
    ASSERT_TRUE(bootstrapLogging(false));
}


// The real suite file in a private XDG_CONFIG_HOME.
class SuiteFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (isChild()) GTEST_SKIP();
    }
    std::unique_ptr<test::ChildProcess> startChild(const std::string& body) {
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=RootHandlerChild." + body},
            std::vector<std::string>{std::string(childVariable) + "=1", "XDG_CONFIG_HOME=" + folder_.path().string()});
    }
    std::filesystem::path suiteFile() const {
        return folder_.path() / "preferences" / (std::string(appGroupSuiteName) + ".plist");
    }

    // The suite file's "logLevel", read as the binary property list it must be.
    std::optional<plist::Value> storedLevel() const {
        std::ifstream file(suiteFile(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 8) != "bplist00") return std::nullopt;
        const plist::Value document = plist::readBinary(bytes);
        if (document.ifDictionary() == nullptr) return std::nullopt;
        const plist::Value* level = document.ifDictionary()->find("logLevel");
        return level ? std::optional<plist::Value>(*level) : std::nullopt;
    }
    void expectCleanExit(test::ChildProcess& child) {
        const auto status = child.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }

    test::TemporaryFolder folder_;
};


}  // namespace vx::testing::root
