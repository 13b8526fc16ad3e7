#include "defaults/DomainStore.hpp"

#include <algorithm>

#include "plist/BinaryWriter.hpp"

namespace vx::defaults {

DomainStore::DomainStore(plist::Dictionary persistent, std::chrono::nanoseconds trustLookFor)
    : persistent_(std::move(persistent)), trustLookFor_(trustLookFor) {}

bool DomainStore::stale() const {
    using Clock = std::chrono::steady_clock;
    Clock::rep now = 0;
    if (trustLookFor_.count() > 0) {
        // Taken before the look: what the look finds was current at least from this moment on.
        now = Clock::now().time_since_epoch().count();
        if (now < currentUntil_.load(std::memory_order_relaxed)) {
            return false;
        }
    }
    const std::optional<std::uint64_t> counter = changeCounter();
    if (!counter || *counter != loadedAt_.load(std::memory_order_relaxed)) {
        return true;
    }
    if (trustLookFor_.count() > 0) {
        currentUntil_.store(now + std::chrono::duration_cast<Clock::duration>(trustLookFor_).count(),
                            std::memory_order_relaxed);
    }
    return false;
}

void DomainStore::refreshIfStale() const {
    if (stale()) {
        // Reloading changes the cache, not what the store holds: the latest persistent domain is what a read owes.
        const_cast<DomainStore*>(this)->refresh();
    }
}

std::optional<plist::Value> DomainStore::object(std::string_view key) const {
    refreshIfStale();
    std::shared_lock lock(domainsMutex_);
    return visibleLocked(key);
}

std::optional<plist::Value> DomainStore::visibleLocked(std::string_view key) const {
    if (const plist::Value* value = persistent_.find(key)) {
        return *value;
    }
    if (const plist::Value* value = registration_.find(key)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<plist::Value> DomainStore::registeredObject(std::string_view key) const {
    std::shared_lock lock(domainsMutex_);
    if (const plist::Value* value = registration_.find(key)) {
        return *value;
    }
    return std::nullopt;
}

void DomainStore::set(std::string_view key, std::optional<plist::Value> value) {
    transact([&](Transaction& transaction) { transaction.set(key, std::move(value)); });
}

bool DomainStore::transact(const std::function<void(Transaction&)>& body) {
    Told told;
    Told elsewhere;
    bool written = false;
    // Only a write raises the change counter: a transaction that changed nothing sends nobody to reload.
    bool raise = false;
    {
        std::lock_guard writers(writersMutex_);
        const std::optional<std::uint64_t> counter = lockBacking();
        std::lock_guard write(writeMutex_);
        struct Unlock {
            DomainStore& store;
            const bool& raise;
            ~Unlock() {
                // The counter as this write left it: one read after the release may already be another's.
                store.loadedAt_.store(store.unlockBacking(raise).value_or(0), std::memory_order_relaxed);
            }
        } unlock{*this, raise};
        if (std::optional<plist::Dictionary> fresh = reloadIfChanged()) {
            elsewhere = adopt(std::move(*fresh));
        }
        loadedAt_.store(counter.value_or(0), std::memory_order_relaxed);

        Transaction transaction(persistent_);
        body(transaction);
        if (!transaction.changes().empty()) {
            // The whole document is encoded before anything changes: one that cannot be written (past the
            // size or value limits) refuses this write alone, with EncodingError, and later writes go on.
            plist::Dictionary next = persistent_;
            for (const auto& [key, value] : transaction.changes()) {
                if (value) {
                    next.set(key, *value);
                } else {
                    next.erase(key);
                }
            }
            const std::vector<std::uint8_t> document = plist::writeBinary(next);
            {
                std::unique_lock lock(domainsMutex_);
                persistent_ = std::move(next);
                for (const auto& [key, value] : transaction.changes()) {
                    if (std::find(unwritten_.begin(), unwritten_.end(), key) == unwritten_.end()) {
                        unwritten_.push_back(key);
                    }
                    told.emplace_back(key, visibleLocked(key));
                }
            }
            written = persist(document);
            raise = written;
        } else {
            written = true;
        }
        if (written) {
            unwritten_.clear();
        }
        // This write tells its own keys; the older values of another process are not told after them.
        std::erase_if(elsewhere, [&](const auto& change) {
            return std::any_of(told.begin(), told.end(), [&](const auto& own) { return own.first == change.first; });
        });
    }
    if (!elsewhere.empty()) {
        tellElsewhere(std::move(elsewhere));
    }
    tell(told);
    return written;
}

void DomainStore::refresh() {
    Told changed;
    {
        std::lock_guard write(writeMutex_);
        std::optional<std::uint64_t> counter = changeCounter();
        if (!counter) {
            followBacking();
            counter = changeCounter();
        }
        if (std::optional<plist::Dictionary> fresh = reload()) {
            changed = adopt(std::move(*fresh));
        }
        loadedAt_.store(counter.value_or(0), std::memory_order_relaxed);
    }
    if (!changed.empty()) {
        tellElsewhere(std::move(changed));
    }
}

DomainStore::Told DomainStore::adopt(plist::Dictionary fresh) {
    // What this process changed and could not write yet stays, as it would have on a write.
    for (const std::string& key : unwritten_) {
        if (const plist::Value* value = persistent_.find(key)) {
            fresh.set(key, *value);
        } else {
            fresh.erase(key);
        }
    }
    // Only writers change persistent_, and this runs with writes serialised: no lock is needed to compare.
    std::vector<std::string> differing;
    for (const auto& [key, value] : persistent_) {
        const plist::Value* now = fresh.find(key);
        if ((now == nullptr || !(*now == value)) && observes(key)) {
            differing.push_back(key);
        }
    }
    for (const auto& [key, value] : fresh) {
        if (persistent_.find(key) == nullptr && observes(key)) {
            differing.push_back(key);
        }
    }
    Told told;
    std::unique_lock lock(domainsMutex_);
    persistent_ = std::move(fresh);
    for (std::string& key : differing) {
        std::optional<plist::Value> value = visibleLocked(key);
        told.emplace_back(std::move(key), std::move(value));
    }
    return told;
}

void DomainStore::tell(const Told& told) const {
    for (const auto& [key, value] : told) {
        observers_->tell(key, value);
    }
}

void DomainStore::registerDefaults(const plist::Dictionary& defaults) {
    std::unique_lock lock(domainsMutex_);
    for (const auto& [key, value] : defaults) {
        registration_.set(key, value);
    }
}

plist::Dictionary DomainStore::dictionaryRepresentation() const {
    refreshIfStale();
    std::shared_lock lock(domainsMutex_);
    plist::Dictionary merged = registration_;
    for (const auto& [key, value] : persistent_) {
        merged.set(key, value);
    }
    return merged;
}

Observation DomainStore::observe(std::string key, KeyObserver observer) {
    auto entry = std::make_shared<detail::ObserverEntry>(std::move(observer));
    observers_->add(key, entry);
    observed();
    return Observation(observers_, std::move(key), std::move(entry));
}

} // namespace vx::defaults
