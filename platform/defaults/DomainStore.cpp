#include "defaults/DomainStore.hpp"

#include "plist/BinaryWriter.hpp"

namespace vx::defaults {

DomainStore::DomainStore(plist::Dictionary persistent) : persistent_(std::move(persistent)) {}

std::optional<plist::Value> DomainStore::object(std::string_view key) const {
    std::shared_lock lock(domainsMutex_);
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
    if (value) {
        // A value the writer refuses would make every later write of the suite fail.
        plist::writeBinary(plist::Array{*value});
    }
    std::optional<plist::Value> told;
    {
        std::lock_guard write(writeMutex_);
        {
            std::unique_lock lock(domainsMutex_);
            if (value) {
                told = persistent_.set(std::string(key), std::move(*value));
            } else {
                persistent_.erase(key);
                if (const plist::Value* registered = registration_.find(key)) {
                    told = *registered;
                }
            }
        }
        // Only writers change the persistent domain, and they hold writeMutex_: readers may go on meanwhile.
        persist(persistent_);
    }
    observers_->tell(key, told);
}

void DomainStore::registerDefaults(const plist::Dictionary& defaults) {
    std::unique_lock lock(domainsMutex_);
    for (const auto& [key, value] : defaults) {
        registration_.set(key, value);
    }
}

plist::Dictionary DomainStore::dictionaryRepresentation() const {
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
    return Observation(observers_, std::move(key), std::move(entry));
}

} // namespace vx::defaults
