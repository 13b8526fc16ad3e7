#include "PasteboardInteractionCLI/CancelBagCell.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vx {

void CancelBagCell::endProcessNow(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

CancelBagCell::CancelBagCell(EndProcess endProcess)
    : bag_(std::make_shared<CancelBag>()), endProcess_(std::move(endProcess)) {}

std::shared_ptr<CancelBag> CancelBagCell::bag() const {
    std::lock_guard lock(mutex_);
    return bag_;
}

std::shared_ptr<CancelBag> CancelBagCell::replace() {
    auto fresh = std::make_shared<CancelBag>();
    std::lock_guard lock(mutex_);
    bag_.swap(fresh);
    // The old bag leaves the lock with the caller, so its cancels run outside it.
    return fresh;
}

void CancelBagCell::replaceAndExit() {
    if (exiting_.exchange(true, std::memory_order_acq_rel)) return;
    // Cancelled as well as released: run may still hold the old bag for a moment during start-up,
    // and every subscription must have ended before the process does.
    if (auto old = replace()) old->cancel();
    endProcess_(0);
}

}  // namespace vx
