#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PasteboardInteraction/PasteboardExtractorExtracted.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"
#include "dispatch/Runtime.hpp"
#include "pasteboard/MemoryPasteboard.hpp"

namespace vx::test {

// An in-memory pasteboard that also counts change-count reads, which is what every poll does.
class CountingPasteboard final : public pasteboard::Pasteboard {
public:
    explicit CountingPasteboard(std::int64_t initialChangeCount = 0) : memory(initialChangeCount) {}

    std::optional<std::string> string(std::string_view type) override { return memory.string(type); }
    std::optional<std::vector<pasteboard::Type>> types() override { return memory.types(); }
    std::optional<pasteboard::ItemList> pasteboardItems() override { return memory.pasteboardItems(); }
    std::int64_t changeCount() const override {
        reads_.fetch_add(1, std::memory_order_relaxed);
        return memory.changeCount();
    }

    std::size_t changeCountReads() const { return reads_.load(std::memory_order_relaxed); }

    // Waits until at least `reads` change-count reads have happened in all; false on time-out.
    bool waitForChangeCountReads(std::size_t reads, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (changeCountReads() < reads) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    pasteboard::MemoryPasteboard memory;

private:
    mutable std::atomic<std::size_t> reads_{0};
};

// A filter with a fixed answer that counts how often, and notes on which thread, it was asked.
class RecordingFilter final : public PasteboardExtractorFilter {
public:
    explicit RecordingFilter(bool verdict = true) : verdict_(verdict) {}

    std::string name() const override { return "RecordingFilter"; }
    bool passes(const PasteboardExtractor::Item&) const override {
        calls_.fetch_add(1, std::memory_order_relaxed);
        if (!dispatch::isMainThread()) offMainCalls_.fetch_add(1, std::memory_order_relaxed);
        return verdict_;
    }

    std::size_t calls() const { return calls_.load(std::memory_order_relaxed); }
    std::size_t offMainCalls() const { return offMainCalls_.load(std::memory_order_relaxed); }

private:
    const bool verdict_;
    mutable std::atomic<std::size_t> calls_{0};
    mutable std::atomic<std::size_t> offMainCalls_{0};
};

// Collects extractions from any thread.
class ExtractionCollector {
public:
    void add(PasteboardExtractor::Extracted extracted) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(extracted));
        }
        changed_.notify_all();
    }

    std::vector<PasteboardExtractor::Extracted> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<PasteboardExtractor::Extracted> values_;
};

}  // namespace vx::test
