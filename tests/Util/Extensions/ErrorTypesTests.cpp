/*
 * Tests that every kind of error can report a domain, a code and a description, and how wrapped
 * errors compare. The free functions vx::errorDomain, errorCode and errorDescription cover custom
 * errors, std::system_error, other exceptions, types that are not exceptions at all, and the
 * wildcard. ErasedError holds any error behind an exception_ptr, whether made by vx::erased or
 * captured from a throw. HashableError compares by domain and code, with a separate wildcard
 * match, and EquatableError compares by the wrapped type's own operator==.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/AnyError.hpp"
#include "Util/Extensions/EquatableError.hpp"
#include "Util/Extensions/ErasedError.hpp"
#include "Util/Extensions/HashableError.hpp"

namespace {

// A custom error whose domain is fixed and whose code is its only varying identity; the path is
// what what() and description() return, so two StorageErrors that differ only in path compare
// equal once made hashable.
struct StorageError : vx::CustomError {
    std::int64_t code;
    std::string path;
    StorageError(std::int64_t c, std::string p) : code(c), path(std::move(p)) {}
    std::string errorDomain() const override { return "test.storage"; }
    std::int64_t errorCode() const override { return code; }
    const char* what() const noexcept override { return path.c_str(); }
};

// Has no domain or code of its own, so it takes the fallbacks for plain exceptions; its operator==
// returns true for any two PlainErrors.
struct PlainError : std::exception {
    const char* what() const noexcept override { return "plain"; }
    friend bool operator==(const PlainError&, const PlainError&) { return true; }
};

// Names its domain and code without being an exception type.
struct Status {
    // Reported as the error code by errorCode(), so Status{4} has domain "test.status" and code 4.
    int value;
    std::string errorDomain() const { return "test.status"; }
    std::int64_t errorCode() const { return value; }
    // The defaulted comparison compares value, which is the only field.
    friend bool operator==(const Status&, const Status&) = default;
};

}  // namespace

// Shows which source each kind of error takes its domain and code from: a CustomError's overrides,
// a system_error's category name and errc value, and for any other exception its type name and
// code 1.
TEST(ErrorBridging, DomainsAndCodes) {
    EXPECT_EQ(vx::errorDomain(StorageError(3, "/a")), "test.storage");
    EXPECT_EQ(vx::errorCode(StorageError(3, "/a")), 3);
    EXPECT_EQ(vx::errorDomain(std::system_error(std::make_error_code(std::errc::io_error))), "generic");
    EXPECT_EQ(vx::errorCode(std::system_error(std::make_error_code(std::errc::io_error))),
              static_cast<int>(std::errc::io_error));
    // Other exceptions: their type's name and code 1.
    EXPECT_EQ(vx::errorDomain(PlainError()), "(anonymous namespace)::PlainError");
    EXPECT_EQ(vx::errorCode(PlainError()), 1);
    EXPECT_EQ(vx::errorDomain(std::out_of_range("x")), "std::out_of_range");
    EXPECT_EQ(vx::errorDomain(Status{4}), "test.status");
    // A type that is not an exception has no what(), so its description is built from its domain
    // and code: "test.status" with code 4 gives "test.status error 4".
    EXPECT_EQ(vx::errorDescription(Status{4}), "test.status error 4");
    EXPECT_EQ(vx::errorDomain(vx::AnyError::any()), "vx.AnyError");
    // The wildcard reports domain "vx.AnyError" and code 0, the identity it compares with in
    // HashableError.
    EXPECT_EQ(vx::errorCode(vx::AnyError::any()), 0);
}

// The erased error forwards domain, code and description (what()) to the wrapped error. as<T>
// returns null when the held error is not a T, and rethrow() throws it again with its own type.
TEST(ErasedError, KeepsTheErrorAndItsIdentity) {
    const vx::ErasedError error = vx::erased(StorageError(2, "/tmp/x"));
    EXPECT_EQ(error.errorDomain(), "test.storage");
    EXPECT_EQ(error.errorCode(), 2);
    EXPECT_EQ(error.description(), "/tmp/x");
    ASSERT_NE(error.as<StorageError>(), nullptr);
    EXPECT_EQ(error.as<StorageError>()->path, "/tmp/x");
    // as<T> also answers for a base class of the held error, here CustomError.
    EXPECT_NE(error.as<vx::CustomError>(), nullptr);
    EXPECT_EQ(error.as<PlainError>(), nullptr);
    EXPECT_THROW(error.rethrow(), StorageError);
    // Erasing an erased error reuses it.
    const vx::ErasedError again = vx::erased(error);
    EXPECT_EQ(again.exception(), error.exception());
}

TEST(ErasedError, FromCaughtExceptions) {
    struct Case {
        std::exception_ptr thrown;
        std::string domain;
        std::int64_t code;
        std::string description;
    };
    // Each row gives a thrown value and what current() must report for it. The int 42 is not a
    // std::exception, so it gets domain "unknown", code 1 and description "unknown error".
    const std::vector<Case> cases = {
        {std::make_exception_ptr(StorageError(9, "disk")), "test.storage", 9, "disk"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::timed_out), "wait")), "generic",
         static_cast<int>(std::errc::timed_out), std::system_error(std::make_error_code(std::errc::timed_out), "wait").what()},
        {std::make_exception_ptr(std::runtime_error("boom")), "std::runtime_error", 1, "boom"},
        {std::make_exception_ptr(42), "unknown", 1, "unknown error"},
        {std::make_exception_ptr(vx::AnyError::any()), "vx.AnyError", 0, "AnyError.any"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        // current() is called inside the catch, the only place where a current exception exists
        // for it to capture.
        vx::ErasedError error = [&] {
            try {
                std::rethrow_exception(c.thrown);
            } catch (...) {
                return vx::ErasedError::current();
            }
        }();
        EXPECT_EQ(error.errorDomain(), c.domain);
        EXPECT_EQ(error.errorCode(), c.code);
        EXPECT_EQ(error.description(), c.description);
        // The captured pointer is the very exception that was thrown, since exception_ptr equality
        // compares which exception is referenced.
        EXPECT_EQ(error.exception(), c.thrown);
    }
    // A thrown ErasedError is unwrapped, not nested.
    const vx::ErasedError inner = vx::erased(StorageError(1, "in"));
    // fromException opens up an exception_ptr holding an ErasedError and returns the inner error,
    // so outer and inner share one exception.
    const vx::ErasedError outer = vx::ErasedError::fromException(std::make_exception_ptr(inner));
    EXPECT_EQ(outer.exception(), inner.exception());
    // A null exception_ptr has nothing to wrap and is refused with invalid_argument.
    EXPECT_THROW(vx::ErasedError::fromException(nullptr), std::invalid_argument);
}

// hashable() wraps the error in a HashableError. Equality and the set both use only domain and
// code, so three values make two set entries, while error(), description() and what() still expose
// the wrapped path.
TEST(HashableError, EqualDomainAndCodeIgnoreExtraInformation) {
    auto a = vx::hashable(StorageError(1, "/a"));
    auto b = vx::hashable(StorageError(1, "/b"));
    auto c = vx::hashable(StorageError(2, "/a"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.error().path, "/a");
    EXPECT_EQ(a.description(), "/a");
    EXPECT_STREQ(a.what(), "/a");
    std::unordered_set<vx::HashableError<StorageError>> seen = {a, b, c};
    EXPECT_EQ(seen.size(), 2u);
}

// matches() lets the wildcard match any error, in both directions, while == is plain equality on
// domain and code. The wildcard therefore equals only another wildcard, and two PlainErrors both
// match and compare equal.
TEST(HashableError, TheWildcardMatchesAnythingButEqualsOnlyItself) {
    using H = vx::HashableError<vx::ErasedError>;
    const H wildcard(vx::erased(vx::AnyError::any()));
    const H storage(vx::erased(StorageError(1, "/a")));
    const H plain(vx::erased(PlainError()));
    EXPECT_TRUE(wildcard.isWildcard());
    EXPECT_FALSE(storage.isWildcard());
    struct Case {
        const H* lhs;
        const H* rhs;
        bool matches;
        bool equal;
    };
    const std::vector<Case> cases = {
        {&wildcard, &storage, true, false}, {&storage, &wildcard, true, false}, {&wildcard, &wildcard, true, true},
        {&storage, &plain, false, false},   {&plain, &plain, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lhs->matches(*c.rhs), c.matches);
        EXPECT_EQ(*c.lhs == *c.rhs, c.equal);
    }
    // A set keeps the wildcard apart from the errors it would match.
    std::unordered_set<H> set = {storage, wildcard, plain};
    // Three entries: the wildcard's own domain and code keep it apart from the storage and plain
    // errors it would match.
    EXPECT_EQ(set.size(), 3u);
    // hashable() applied directly to AnyError, not only to an erased one, also produces the
    // wildcard.
    EXPECT_TRUE(vx::hashable(vx::AnyError::any()).isWildcard());
}

// Two EquatableErrors are equal only when they wrap the same type and that type's == agrees.
// isEqual takes a raw error, equals() returns a predicate over an ErasedError, and base() gives
// the erased form, which carries domain and code.
TEST(EquatableError, EqualityFollowsTheWrappedType) {
    const vx::EquatableError status4(Status{4});
    EXPECT_EQ(status4, vx::EquatableError(Status{4}));
    EXPECT_NE(status4, vx::EquatableError(Status{5}));
    EXPECT_NE(status4, vx::EquatableError(PlainError()));
    EXPECT_TRUE(status4.isEqual(Status{4}));
    EXPECT_FALSE(status4.isEqual(PlainError()));
    EXPECT_TRUE(status4.equals()(vx::erased(Status{4})));
    EXPECT_EQ(status4.base().errorDomain(), "test.status");
    EXPECT_EQ(status4.base().errorCode(), 4);
    EXPECT_STREQ(vx::EquatableError(PlainError()).what(), "plain");
}
