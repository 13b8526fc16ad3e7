#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "defaults/UserDefaults.hpp"

namespace vx::defaults {

// The domains, their locks and the observers, shared by the stores. A write is serialised with other
// writes and hands the encoded persistent domain to persist() without holding the lock that readers take,
// so a read never waits for a write's disk I/O. A write whose result could not be encoded (a key or value
// the writer refuses, a document past the limits) is refused before it changes anything, so that nothing
// accepted can make the document unwritable.
//
// A store whose persistent domain is shared with other processes overrides the backing hooks: a write takes
// the backing's lock, adopts the backing's contents when they changed, applies, persists and releases; a
// read compares the backing's change counter with the one the cache was loaded at and reloads when it moved
// or cannot be read. While a write waits for the backing's lock, reads (and their reloads) go on.
class DomainStore : public UserDefaults {
public:
    std::optional<plist::Value> object(std::string_view key) const final;
    std::optional<plist::Value> registeredObject(std::string_view key) const final;
    void set(std::string_view key, std::optional<plist::Value> value) final;
    bool transact(const std::function<void(Transaction&)>& body) final;
    void registerDefaults(const plist::Dictionary& defaults) final;
    plist::Dictionary dictionaryRepresentation() const final;
    [[nodiscard]] Observation observe(std::string key, KeyObserver observer) final;

protected:
    using Told = std::vector<std::pair<std::string, std::optional<plist::Value>>>;

    // `trustLookFor`: how long a read trusts that the change counter equalled the cache's, once it looked.
    // Zero looks on every read; a store whose counter costs system calls to read passes a short time, so
    // that a burst of reads shares one look while a change finished that long before a read is still seen.
    explicit DomainStore(plist::Dictionary persistent, std::chrono::nanoseconds trustLookFor = {});

    // Called after every change, with writes serialised, with the persistent domain as the file holds it;
    // the persistent domain does not change meanwhile. Returns whether the change reached the backing; a
    // change that did not is carried by later writes.
    virtual bool persist(const std::vector<std::uint8_t>& document) = 0;

    // Backing hooks. lockBacking is called with this process's writers serialised, while reloads may go on; the
    // others with writes and reloads serialised. lockBacking takes the backing's lock for a write (it may wait)
    // and gives the change counter as it found it, none when unknown;
    // unlockBacking ends the write, raises the counter when `written` and gives the counter as it stood when
    // the lock was released (none when unknown): another writer may raise it at once after. reloadIfChanged
    // (under the backing's lock, if lockBacking took it) and reload (without) give the backing's contents when
    // they differ from those last loaded or written; none keeps what memory holds. followBacking is called
    // before a reload when the counter cannot be read: the backing may have a new one.
    virtual std::optional<std::uint64_t> lockBacking() { return changeCounter(); }
    virtual std::optional<std::uint64_t> unlockBacking(bool written) { return changeCounter(); }
    virtual std::optional<plist::Dictionary> reloadIfChanged() { return std::nullopt; }
    virtual std::optional<plist::Dictionary> reload() { return std::nullopt; }
    virtual void followBacking() {}
    // Tells keys that another process changed, later and on another thread. Only observed keys are given.
    virtual void tellElsewhere(Told told) { tell(told); }
    // Called after each observer is added (the first one starts a watch).
    virtual void observed() {}

    // The change counter that the backing's writers raise, read from any thread; none when it cannot be read
    // now (a read then looks at the backing itself). A store without one keeps 0.
    virtual std::optional<std::uint64_t> changeCounter() const { return 0; }
    // Adopts the backing's contents if they changed; tells (elsewhere) the keys that differ.
    void refresh();
    // refresh() when the change counter moved or cannot be read.
    void refreshIfStale() const;
    void tell(const Told& told) const;
    bool observes(std::string_view key) const { return observers_->observes(key); }

private:
    bool stale() const;
    // With writes serialised: makes `fresh`, overlaid by changes not yet written, the persistent domain, and
    // gives the observed keys whose value differs.
    Told adopt(plist::Dictionary fresh);
    std::optional<plist::Value> visibleLocked(std::string_view key) const;

    // Writers of this process, one at a time, also while one waits for the backing's lock.
    std::mutex writersMutex_;
    // The state a write changes; held by a write once it has the backing's lock, and by reloads.
    std::mutex writeMutex_;
    mutable std::shared_mutex domainsMutex_;
    plist::Dictionary persistent_;
    plist::Dictionary registration_;
    // Keys changed in this process whose change has not reached the backing yet.
    std::vector<std::string> unwritten_;
    std::atomic<std::uint64_t> loadedAt_{0};
    const std::chrono::nanoseconds trustLookFor_;
    // Until when (steady clock) reads take the cache as current without looking at the counter. Only ever
    // set after a look that found the counter equal to loadedAt_, which later moves only to newer contents.
    mutable std::atomic<std::chrono::steady_clock::rep> currentUntil_{0};
    std::shared_ptr<detail::ObserverRegistry> observers_ = std::make_shared<detail::ObserverRegistry>();
};

} // namespace vx::defaults
