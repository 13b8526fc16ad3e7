// Equality and hashing must agree for every type that offers both: equal
// values hash alike, and equality is reflexive and symmetric. Otherwise hashed
// containers lose or duplicate entries.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/AnyError.hpp"
#include "Util/Extensions/Either.hpp"
#include "Util/Extensions/EquatableError.hpp"
#include "Util/Extensions/HashableError.hpp"
#include "Util/Extensions/HashableInstance.hpp"
#include "Util/Extensions/LoadableResource.hpp"
#include "Util/Extensions/None.hpp"
#include "Util/Extensions/Redacting.hpp"
#include "Util/Extensions/ReloadableResource.hpp"
#include "Util/Extensions/Unknown.hpp"

namespace {

enum class Level : int { low = 1, high = 5 };

struct NetworkError : vx::CustomError {
    std::int64_t code;
    std::string detail;
    NetworkError(std::int64_t c, std::string d) : code(c), detail(std::move(d)) {}
    std::string errorDomain() const override { return "test.network"; }
    std::int64_t errorCode() const override { return code; }
    const char* what() const noexcept override { return detail.c_str(); }
};

template <class T>
void expectEqualityAgreesWithHashing(const std::vector<T>& values) {
    std::hash<T> hash;
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(values[i] == values[i]) << "reflexive at " << i;
        for (std::size_t j = 0; j < values.size(); ++j) {
            const bool forward = values[i] == values[j];
            const bool backward = values[j] == values[i];
            EXPECT_EQ(forward, backward) << "symmetric at " << i << ", " << j;
            if (forward) {
                EXPECT_EQ(hash(values[i]), hash(values[j])) << "equal values hash alike at " << i << ", " << j;
            }
        }
    }
    // The container view of the same rule: every value finds itself and each
    // equality class takes one slot.
    std::unordered_set<T> set(values.begin(), values.end());
    for (const T& value : values) {
        EXPECT_EQ(set.count(value), 1u);
    }
}

template <class T>
void expectEqualitySymmetric(const std::vector<T>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(values[i] == values[i]) << "reflexive at " << i;
        for (std::size_t j = 0; j < values.size(); ++j) {
            EXPECT_EQ(values[i] == values[j], values[j] == values[i]) << "symmetric at " << i << ", " << j;
        }
    }
}

// Which values of a table are equal: each value's equality class.
template <class T>
void expectClasses(const std::vector<T>& values, const std::vector<int>& classes) {
    ASSERT_EQ(values.size(), classes.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            EXPECT_EQ(values[i] == values[j], classes[i] == classes[j]) << i << ", " << j;
        }
    }
}

}  // namespace

template <>
struct vx::CaseIterableTraits<Level> {
    static std::vector<Level> allCases() { return {Level::low, Level::high}; }
};

TEST(EqualityAndHashing, EitherKeepsTheCaseWhenBothSidesHaveOneType) {
    using E = vx::Either<int, int>;
    std::vector<E> values = {E::left(1), E::right(1), E::left(2), E::right(2), E::left(1), E::right(0)};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {0, 1, 2, 3, 0, 4});
    EXPECT_NE(std::hash<E>{}(E::left(7)), std::hash<E>{}(E::right(7)));
}

TEST(EqualityAndHashing, EitherOfDifferentTypes) {
    using E = vx::Either<std::string, int>;
    std::vector<E> values = {E::left("a"), E::right(1), E::left(""), E::left("a"), E::right(1)};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {0, 1, 2, 0, 1});
}

TEST(EqualityAndHashing, LoadableResource) {
    using L = vx::LoadableResource<int>;
    std::vector<L> values = {L::loading(), L::ready(0), L::ready(1), L::loading(), L::ready(0)};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {0, 1, 2, 0, 1});
}

TEST(EqualityAndHashing, ReloadableResource) {
    using R = vx::ReloadableResource<int>;
    std::vector<R> values = {R::loading(),  R::loading(0), R::loading(1), R::ready(0),
                             R::ready(1),   R::loading(),  R::loading(0), R::ready(0)};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {0, 1, 2, 3, 4, 0, 1, 3});
}

TEST(EqualityAndHashing, UnknownComparesRawValuesOnly) {
    using U = vx::Unknown<Level>;
    std::vector<U> values = {U::known(Level::low), U::unknown(1), U(1), U(5), U(3), U::unknown(3), U::known(Level::high)};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {1, 1, 1, 5, 3, 3, 5});
}

TEST(EqualityAndHashing, NoneAndAnyError) {
    expectEqualityAgreesWithHashing(std::vector<vx::None>{vx::None(), vx::None()});
    expectEqualityAgreesWithHashing(std::vector<vx::AnyError>{vx::AnyError::any(), vx::AnyError::any()});
}

TEST(EqualityAndHashing, HashableErrorByDomainAndCode) {
    using H = vx::HashableError<NetworkError>;
    std::vector<H> values = {H({1, "timed out"}), H({1, "timed out after 3 s"}), H({2, "refused"}), H({2, ""})};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {1, 1, 2, 2});
}

TEST(EqualityAndHashing, HashableErasedErrorsWithAWildcardAmongThem) {
    using H = vx::HashableError<vx::ErasedError>;
    std::vector<H> values = {
        H(vx::erased(NetworkError(1, "a"))),
        H(vx::erased(NetworkError(1, "b"))),
        H(vx::erased(vx::AnyError::any())),
        H(vx::erased(std::system_error(std::make_error_code(std::errc::timed_out)))),
        H(vx::erased(std::system_error(std::make_error_code(std::errc::timed_out), "other text"))),
        H(vx::erased(std::runtime_error("x"))),
        H(vx::erased(vx::AnyError::any())),
    };
    // The wildcard takes part in equality as an ordinary error with its own
    // domain and code; only matches() lets it stand for anything.
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {1, 1, 0, 2, 2, 3, 0});
}

TEST(EqualityAndHashing, HashableInstanceByIdentity) {
    auto object = std::make_shared<int>(3);
    vx::HashableInstance<std::shared_ptr<int>> first(object);
    vx::HashableInstance<std::shared_ptr<int>> second(object);
    auto copy = first;
    std::vector<vx::HashableInstance<std::shared_ptr<int>>> values = {first, second, copy};
    expectEqualityAgreesWithHashing(values);
    expectClasses(values, {0, 1, 0});
}

namespace {
struct BaseFault : std::exception {
    int code;
    explicit BaseFault(int c) : code(c) {}
    friend bool operator==(const BaseFault& a, const BaseFault& b) { return a.code == b.code; }
};
struct DerivedFault : BaseFault {
    int extra;
    DerivedFault(int c, int e) : BaseFault(c), extra(e) {}
    friend bool operator==(const DerivedFault& a, const DerivedFault& b) {
        return a.code == b.code && a.extra == b.extra;
    }
};
struct OtherFault : std::exception {
    int code;
    explicit OtherFault(int c) : code(c) {}
    friend bool operator==(const OtherFault& a, const OtherFault& b) { return a.code == b.code; }
};
}  // namespace

TEST(EqualityAndHashing, EquatableErrorIsSymmetricAcrossRelatedTypes) {
    // A BaseFault accepts a DerivedFault (it casts to BaseFault), but not the
    // other way round: equality must say no both ways.
    std::vector<vx::EquatableError> values = {
        vx::EquatableError(BaseFault(1)),     vx::EquatableError(DerivedFault(1, 9)), vx::EquatableError(OtherFault(1)),
        vx::EquatableError(BaseFault(1)),     vx::EquatableError(DerivedFault(1, 9)), vx::EquatableError(DerivedFault(1, 8)),
        vx::EquatableError(BaseFault(2)),
    };
    expectEqualitySymmetric(values);
    expectClasses(values, {0, 1, 2, 0, 1, 3, 4});
    // The one-sided question stays available under its own name.
    EXPECT_TRUE(values[0].isEqual(values[1].base()));
    EXPECT_FALSE(values[1].isEqual(values[0].base()));
}

TEST(EqualityAndHashing, RedactingComparesWrappedValues) {
    using R = vx::Redacting<std::string>;
    std::vector<R> values = {R("secret"), R("other"), R("secret"), R("")};
    expectEqualitySymmetric(values);
    expectClasses(values, {0, 1, 0, 2});
}
