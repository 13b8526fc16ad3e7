/*
 * Checks that cancelAndClear, given a plain optional handle or a LockProtected optional handle,
 * runs the handle's cancel action once and leaves the optional empty. An empty optional is left as
 * it is, so a second call changes nothing.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Util/Combine/Ext+Cancellable.hpp"

namespace {

using vx::combine::AnyCancellable;

TEST(CancelAndClear, OptionalHandle) {
    std::optional<AnyCancellable> empty;
    vx::cancelAndClear(empty);
    EXPECT_FALSE(empty.has_value());

    int cancels = 0;
    std::optional<AnyCancellable> handle{AnyCancellable([&] { ++cancels; })};
    vx::cancelAndClear(handle);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(handle.has_value());
    vx::cancelAndClear(handle);
    EXPECT_EQ(cancels, 1);
}

TEST(CancelAndClear, LockProtectedHandle) {
    int cancels = 0;
    vx::combine::LockProtected<std::optional<AnyCancellable>> box(
        [&] { return std::optional<AnyCancellable>(AnyCancellable([&] { ++cancels; })); });
    vx::cancelAndClear(box);
    vx::cancelAndClear(box);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(box.uncheckedValue().has_value());
}

}  // namespace
