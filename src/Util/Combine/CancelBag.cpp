#include "Util/Combine/CancelBag.hpp"

namespace vx {

CancelBag::CancelBag() : cancellables(combine::lockProtectedBox([] { return Set{}; })) {}

std::int64_t CancelBag::count() const {
    return cancellables->read([](const Set& set) { return static_cast<std::int64_t>(set.size()); });
}

void CancelBag::cancel() {
    cancellables->change([](Set& set) {
        // Cancelling from a snapshot: a handle inserted by one of these
        // cancels lands in the new set and survives.
        Set snapshot = std::exchange(set, Set{});
        for (const auto& handle : snapshot) handle.cancel();
    });
}

void storeCancellable(CancelBag& bag, const AnyCancellable& handle) {
    bag.insert([&] { return CancelBag::CancellablesBuilder::buildExpression(handle); });
}

void store(const AnyCancellable& handle, CancelBag& bag) { storeCancellable(bag, handle); }

} // namespace vx
