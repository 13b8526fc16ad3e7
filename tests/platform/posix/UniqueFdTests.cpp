/*
 * Checks that UniqueFd closes the descriptor it owns when it is destroyed, reset or overwritten by
 * a move, and that release hands the descriptor back without closing it. Each test opens /dev/null
 * and probes descriptors with fcntl(F_GETFD), which fails once a descriptor is closed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "posix/UniqueFd.hpp"

namespace {

using vx::posix::UniqueFd;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesOnEveryWayOutUnlessReleased) {
    int fd = openNull();
    {
        const UniqueFd owner(fd);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), fd);
    }
    EXPECT_FALSE(isOpen(fd));

    fd = openNull();
    {
        UniqueFd owner(fd);
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner);
    }
    // After release the owner's destructor left the descriptor alone, so the test must close it
    // itself.
    EXPECT_TRUE(isOpen(fd));
    ::close(fd);

    EXPECT_FALSE(UniqueFd());
    EXPECT_EQ(UniqueFd().get(), -1);
}

TEST(UniqueFd, ResetClosesTheOldAndHoldsTheNew) {
    const int first = openNull();
    const int second = openNull();
    UniqueFd owner(first);
    owner.reset(second);
    EXPECT_FALSE(isOpen(first));
    EXPECT_EQ(owner.get(), second);
    owner.reset();
    EXPECT_FALSE(isOpen(second));
    EXPECT_FALSE(owner);
}

TEST(UniqueFd, AMoveHandsTheDescriptorOverAndClosesWhatTheTargetHeld) {
    const int first = openNull();
    const int second = openNull();
    UniqueFd a(first);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from owner holds none
    EXPECT_EQ(b.get(), first);
    UniqueFd c(second);
    c = std::move(b);
    EXPECT_FALSE(isOpen(second));
    EXPECT_EQ(c.get(), first);
    UniqueFd& same = c;
    // A self-move through a reference must keep the descriptor open rather than close it and then
    // take it back.
    c = std::move(same);
    EXPECT_TRUE(isOpen(first)) << "moved onto itself";
    EXPECT_EQ(c.get(), first);
}

}  // namespace
