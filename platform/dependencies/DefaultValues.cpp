/*
 * Builds each dependency's default once per type and context and hands the same value to every
 * later caller. entryFor finds or makes the entry under the cache mutex. cachedDefault takes a
 * fast path on the atomic built flag, else builds under the entry's own mutex, so different
 * entries can build at once. The building thread is recorded, so a default that asks for itself on
 * that thread throws instead of deadlocking. resetTestValues drops test-context entries, so they
 * are built anew.
 */
#include "dependencies/DefaultValues.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "dependencies/DependencyScope.hpp"

namespace vx::deps {

namespace {

struct Entry {
    std::mutex buildMutex;
    std::atomic<bool> built{false};
    std::atomic<std::thread::id> builder{};
    std::shared_ptr<const void> value;  // written once, before `built` turns true
};

struct Cache {
    std::mutex mutex;
    std::map<std::pair<std::type_index, DependencyContext>, std::shared_ptr<Entry>> entries;
};

Cache& cache() {
    static Cache* instance = new Cache();  // never destroyed: values may be read during exit
    return *instance;
}

std::shared_ptr<Entry> entryFor(const std::type_info& key, DependencyContext context) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // operator[] inserts an empty pointer for a new pair, filled just below.
    auto& entry = c.entries[{std::type_index(key), context}];
    if (!entry) {
        entry = std::make_shared<Entry>();
    }
    return entry;
}

}  // namespace

std::shared_ptr<const void> detail::cachedDefault(const std::type_info& key, DependencyContext context,
                                                  ErasedBuilder build) {
    std::shared_ptr<Entry> entry = entryFor(key, context);
    // The acquire pairs with the release after the build, so value is fully visible.
    if (entry->built.load(std::memory_order_acquire)) {
        return entry->value;
    }
    // Only the building thread can find its own id here; any other thread waits on buildMutex.
    if (entry->builder.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        throw std::logic_error(std::string("the default value of dependency ") + key.name() +
                               " depends on itself");
    }
    std::lock_guard lock(entry->buildMutex);
    // Checked again: another thread may have finished the build while this one waited.
    if (!entry->built.load(std::memory_order_relaxed)) {
        entry->builder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        struct ClearBuilder {
            Entry& entry;
            // Clears even when build throws; built stays false, so a later call tries again.
            ~ClearBuilder() { entry.builder.store(std::thread::id(), std::memory_order_relaxed); }
        } clearBuilder{*entry};
        // The value must not depend on whichever scope happens to ask first: build it with
        // nothing overridden, in the context it is built for.
        DependencyScope scope{DependencyValues(context)};
        entry->value = build(context);
        entry->built.store(true, std::memory_order_release);
    }
    return entry->value;
}

void resetTestValues() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Callers already holding an entry keep it; the next call makes a new entry and builds again.
    std::erase_if(c.entries, [](const auto& item) { return item.first.second == DependencyContext::test; });
}

}  // namespace vx::deps
