#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VortaLogging/Dep+VortaLogger.hpp"
#include "dependencies/DependencyValues.hpp"
#include "logging/Logging.hpp"

namespace vx::testing {
namespace {

using logging::LoggingSystem;

// Which factory made a handler: its metadata entry "factory".
std::shared_ptr<logging::LogHandler> handlerFrom(int factory) {
    auto handler = std::make_shared<logging::StreamLogHandler>("made", -1);
    handler->setMetadataEntry("factory", logging::MetadataValue::convertible(factory));
    return handler;
}

std::optional<logging::MetadataValue> factoryOf(const logging::Logger& logger) {
    return logger.handler().metadataEntry("factory");
}

// One test, since what it checks happens once per process, in this order.
TEST(HandlerFactory, RegisteredOnceForTheProcess) {
    // Before any registration: one line per record on stderr, at level info.
    const logging::Logger early("early");
    ASSERT_NE(dynamic_cast<const logging::StreamLogHandler*>(&early.handler()), nullptr);
    EXPECT_EQ(early.handler().logLevel(), LogLevel::info);
    EXPECT_FALSE(LoggingSystem::bootstrap(nullptr)) << "an empty factory is refused";

    // Several threads register at once: exactly one wins, and nothing ends the process.
    std::mutex mutex;
    std::vector<std::string> labels;
    std::atomic<int> winners{0}, winner{-1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const bool won = LoggingSystem::bootstrap([&, t](const std::string& label) {
                std::lock_guard lock(mutex);
                labels.push_back(label);
                return handlerFrom(t);
            });
            if (won) {
                ++winners;
                winner = t;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(winners, 1);
    EXPECT_FALSE(LoggingSystem::bootstrap([](const std::string&) { return handlerFrom(99); }));

    const logging::Logger late("late");
    EXPECT_EQ(factoryOf(late), logging::MetadataValue::convertible(winner.load())) << "the first registration stays";
    EXPECT_NE(dynamic_cast<const logging::StreamLogHandler*>(&early.handler()), nullptr);
    EXPECT_EQ(factoryOf(early), std::nullopt) << "a logger made before keeps its handler";

    // The live logger is made once, through the factory, however many threads ask first.
    std::vector<VortaLogger> seen(4, VortaLogger(noopLogger()));
    threads.clear();
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&seen, t] {
            seen[t] = t % 2 ? VortaLoggerKey::liveValue() : VortaLoggerKey::previewValue();
        });
    }
    for (auto& thread : threads) thread.join();
    const VortaLogger live = vx::logger(deps::DependencyValues(deps::DependencyContext::live));
    for (const VortaLogger& logger : seen) EXPECT_EQ(logger.logger().handlerObject(), live.logger().handlerObject());
    EXPECT_EQ(live.logger().label(), "com.morvane.VortaCopyTranslator");
    EXPECT_EQ(factoryOf(live.logger()), logging::MetadataValue::convertible(winner.load()));
    std::lock_guard lock(mutex);
    EXPECT_EQ(labels, (std::vector<std::string>{"late", "com.morvane.VortaCopyTranslator"}));
}

}  // namespace
}  // namespace vx::testing
