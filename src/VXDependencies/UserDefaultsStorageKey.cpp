#include "VXDependencies/UserDefaultsStorageKey.hpp"

#include <utility>

namespace vx::detail {

namespace {

// One mark for every storage key: a save's echo is dropped by whichever key observes it.
thread_local bool savingThroughStorageKey = false;

}  // namespace

StorageKeySaveScope::StorageKeySaveScope() noexcept : previous_(std::exchange(savingThroughStorageKey, true)) {}

StorageKeySaveScope::~StorageKeySaveScope() { savingThroughStorageKey = previous_; }

bool isSavingThroughStorageKey() noexcept { return savingThroughStorageKey; }

}  // namespace vx::detail
