#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// It passes on the in-memory pasteboard's change notification only when told to, so by default
// it is a pasteboard that must be polled.
class CountingPasteboard final : public pasteboard::Pasteboard {
public:
    // Runs after every change-count read, with the number of that read (from 1) and the count it
    // gave; it may change the pasteboard, as a copy that lands just after a poll does.
    using ReadHook = std::function<void(std::size_t readNumber, std::int64_t count)>;

    explicit CountingPasteboard(std::int64_t initialChangeCount = 0, bool notifies = false)
        : memory(initialChangeCount), notifies_(notifies) {}

    std::optional<std::string> string(std::string_view type) override { return memory.string(type); }
    std::optional<std::vector<pasteboard::Type>> types() override { return memory.types(); }
    std::optional<pasteboard::ItemList> pasteboardItems() override { return memory.pasteboardItems(); }
    std::int64_t changeCount() const override {
        const std::size_t readNumber = reads_.fetch_add(1, std::memory_order_relaxed) + 1;
        const std::int64_t count = memory.changeCount();
        ReadHook hook;
        {
            std::lock_guard lock(hookMutex_);
            hook = hook_;
        }
        if (hook) hook(readNumber, count);
        return count;
    }
    bool notifiesChanges() const noexcept override { return notifies_; }
    pasteboard::ChangeWatch watchChangeCount(std::int64_t seen, std::function<void()> onChange) override {
        if (!notifies_) return Pasteboard::watchChangeCount(seen, std::move(onChange));
        return memory.watchChangeCount(seen, std::move(onChange));
    }

    void setReadHook(ReadHook hook) {
        std::lock_guard lock(hookMutex_);
        hook_ = std::move(hook);
    }

    std::size_t changeCountReads() const { return reads_.load(std::memory_order_relaxed); }

    // Waits until at least `reads` change-count reads have happened in all; false on time-out.
    bool waitForChangeCountReads(std::size_t reads, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return waitUntil([&] { return changeCountReads() >= reads; }, timeout);
    }

    // Waits until `done` holds; false on time-out.
    template <class Predicate>
    static bool waitUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    pasteboard::MemoryPasteboard memory;

private:
    const bool notifies_;
    mutable std::atomic<std::size_t> reads_{0};
    mutable std::mutex hookMutex_;
    ReadHook hook_;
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
