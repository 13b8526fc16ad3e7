#include "Util/Combine/CancelBag.hpp"

namespace vx {

CancelBag::CancelBag() : cancellables(combine::lockProtectedBox([] { return Set{}; })) {}

std::int64_t CancelBag::count() const {
    return cancellables->read([](const Set& set) { return static_cast<std::int64_t>(set.size()); });
}

void CancelBag::cancel() {
    cancellables->change([](Set& set) {
        // The handles stay in the set while they are cancelled, so a read from
        // inside a cancel sees the bag as it was; they are cancelled from a
        // copy, and only they are removed afterwards, so a handle inserted by
        // one of these cancels survives.
        const Set cancelled = set;
        for (const auto& handle : cancelled) handle.cancel();
        Set kept;
        for (const auto& handle : set) {
            if (!cancelled.contains(handle)) kept.insert(handle);
        }
        set.swap(kept);
    });
}

void storeCancellable(CancelBag& bag, const AnyCancellable& handle) {
    bag.insert([&] { return CancelBag::CancellablesBuilder::buildExpression(handle); });
}

void store(const AnyCancellable& handle, CancelBag& bag) { storeCancellable(bag, handle); }

} // namespace vx
