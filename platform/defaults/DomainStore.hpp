#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "defaults/UserDefaults.hpp"

namespace vx::defaults {

// The domains, their locks and the observers, shared by the stores. A write is serialised with other
// writes and hands the persistent domain to persist() without holding the lock that readers take, so a
// read never waits for a write's disk I/O.
class DomainStore : public UserDefaults {
public:
    std::optional<plist::Value> object(std::string_view key) const final;
    std::optional<plist::Value> registeredObject(std::string_view key) const final;
    void set(std::string_view key, std::optional<plist::Value> value) final;
    void registerDefaults(const plist::Dictionary& defaults) final;
    plist::Dictionary dictionaryRepresentation() const final;
    [[nodiscard]] Observation observe(std::string key, KeyObserver observer) final;

protected:
    explicit DomainStore(plist::Dictionary persistent);

    // Called after every change, with writes serialised; the persistent domain does not change meanwhile.
    virtual void persist(const plist::Dictionary& persistent) = 0;

private:
    std::mutex writeMutex_;
    mutable std::shared_mutex domainsMutex_;
    plist::Dictionary persistent_;
    plist::Dictionary registration_;
    std::shared_ptr<detail::ObserverRegistry> observers_ = std::make_shared<detail::ObserverRegistry>();
};

} // namespace vx::defaults
