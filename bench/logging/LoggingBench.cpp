#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <memory>

#include "VortaLogging/VortaLogger.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "logging/Logging.hpp"

// The cost of a log call on the caller's thread, against what it is built from: a
// record above the level costs about one async of an empty closure onto a serial queue;
// one below the level, with nothing waiting, about an atomic load and a branch behind a
// virtual call.

namespace {

using vx::LogLevel;
using vx::VortaLogger;
using vx::dispatch::DispatchQueue;

// Receives records and does nothing with them, at a level of its own.
class DiscardingHandler final : public vx::logging::LogHandler {
public:
    explicit DiscardingHandler(LogLevel level) : level_(level) {}
    using LogHandler::log;
    void log(LogLevel, const std::string&, const std::optional<vx::Metadata>&, std::string_view, std::string_view,
             std::string_view, unsigned) const override {}
    LogLevel logLevel() const override { return level_; }
    void setLogLevel(LogLevel level) override { level_ = level; }
    vx::Metadata metadata() const override { return {}; }
    void setMetadata(vx::Metadata) override {}
    std::optional<vx::MetadataValue> metadataEntry(std::string_view) const override { return std::nullopt; }
    void setMetadataEntry(const std::string&, std::optional<vx::MetadataValue>) override {}
    std::shared_ptr<LogHandler> copy() const override { return std::make_shared<DiscardingHandler>(*this); }

private:
    LogLevel level_;
};

VortaLogger loggerAt(LogLevel level) {
    return VortaLogger(vx::logging::Logger("bench", std::make_shared<DiscardingHandler>(level)));
}

// Every so many calls, waits (untimed) for the queue to catch up, so that what a run
// queues stays small.
constexpr int batch = 10'000;

template <class Wait>
void catchUpEvery(benchmark::State& state, int& count, Wait wait) {
    if (++count % batch != 0) return;
    state.PauseTiming();
    wait();
    state.ResumeTiming();
}

void BM_SerialQueueAsyncEmpty(benchmark::State& state) {
    const DispatchQueue queue("vx.bench.logging", vx::dispatch::QoS::utility);
    int count = 0;
    for (auto _ : state) {
        queue.async([] {});
        catchUpEvery(state, count, [&] { queue.sync([] {}); });
    }
    queue.sync([] {});
}
BENCHMARK(BM_SerialQueueAsyncEmpty);

// The same while the queue's worker is held, so no call has to wake it: what queueing
// itself costs.
void BM_SerialQueueAsyncEmptyWhileHeld(benchmark::State& state) {
    const DispatchQueue queue("vx.bench.logging", vx::dispatch::QoS::utility);
    auto hold = [&queue] {
        auto released = std::make_shared<std::promise<void>>();
        queue.async([future = released->get_future().share()] { future.wait(); });
        return released;
    };
    auto released = hold();
    int count = 0;
    for (auto _ : state) {
        queue.async([] {});
        catchUpEvery(state, count, [&] {
            released->set_value();
            queue.sync([] {});
            released = hold();
        });
    }
    released->set_value();
    queue.sync([] {});
}
BENCHMARK(BM_SerialQueueAsyncEmptyWhileHeld);

void BM_VortaLoggerAboveLevel(benchmark::State& state) {
    const VortaLogger logger = loggerAt(LogLevel::trace);
    int count = 0;
    for (auto _ : state) {
        logger.info([] { return "a message"; });
        catchUpEvery(state, count, [] { vx::loggingQueue().sync([] {}); });
    }
    vx::loggingQueue().sync([] {});
}
BENCHMARK(BM_VortaLoggerAboveLevel);

void BM_AtomicLoadBranchBehindVirtualCall(benchmark::State& state) {
    std::shared_ptr<vx::logging::LogHandler> handler = std::make_shared<DiscardingHandler>(LogLevel::info);
    std::atomic<std::size_t> waiting{0};
    vx::logging::LogHandler* opaque = handler.get();
    benchmark::DoNotOptimize(opaque);
    std::size_t taken = 0;
    for (auto _ : state) {
        if (LogLevel::debug < opaque->logLevel() && waiting.load(std::memory_order_acquire) == 0) {
            benchmark::DoNotOptimize(taken);
        } else {
            ++taken;
        }
    }
    benchmark::DoNotOptimize(taken);
}
BENCHMARK(BM_AtomicLoadBranchBehindVirtualCall);

void BM_VortaLoggerBelowLevelQueueIdle(benchmark::State& state) {
    const VortaLogger logger = loggerAt(LogLevel::info);
    vx::loggingQueue().sync([] {});
    for (auto _ : state) {
        logger.debug([] { return "a message"; });
    }
}
BENCHMARK(BM_VortaLoggerBelowLevelQueueIdle);

// Holds the logging queue with a waiting record until released.
class Hold {
public:
    Hold() {
        const VortaLogger gate(vx::logging::Logger("gate", std::make_shared<vx::logging::NoOpLogHandler>()));
        gate.critical([released = released_] {
            released.wait();
            return "";
        });
    }
    ~Hold() {
        promise_.set_value();
        vx::loggingQueue().sync([] {});
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> released_ = promise_.get_future().share();
};

void BM_VortaLoggerBelowLevelWhileRecordsWait(benchmark::State& state) {
    const VortaLogger logger = loggerAt(LogLevel::info);
    auto hold = std::make_unique<Hold>();
    int count = 0;
    for (auto _ : state) {
        logger.debug([] { return "a message"; });
        catchUpEvery(state, count, [&] {
            hold.reset();
            hold = std::make_unique<Hold>();
        });
    }
    hold.reset();
}
BENCHMARK(BM_VortaLoggerBelowLevelWhileRecordsWait);

}  // namespace

BENCHMARK_MAIN();
