#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Util/Extensions/ErrorBridging.hpp"
#include "Util/Extensions/Hasher.hpp"

namespace vx {

// A value that is either an L or an R. The case is kept by index, so
// left(x) and right(x) stay different when L and R are the same type.
template <class L, class R>
class Either {
public:
    static Either left(L value) { return Either(std::in_place_index<0>, std::move(value)); }
    static Either right(R value) { return Either(std::in_place_index<1>, std::move(value)); }

    // The case index: 0 for left, 1 for right.
    std::size_t index() const { return storage_.index(); }
    bool isLeft() const { return storage_.index() == 0; }
    bool isRight() const { return storage_.index() == 1; }

    std::optional<L> left() const {
        return isLeft() ? std::optional<L>(std::get<0>(storage_)) : std::nullopt;
    }
    std::optional<R> right() const {
        return isRight() ? std::optional<R>(std::get<1>(storage_)) : std::nullopt;
    }

    template <class FL, class FR>
    auto fold(FL&& onLeft, FR&& onRight) const
        -> std::common_type_t<std::invoke_result_t<FL, const L&>, std::invoke_result_t<FR, const R&>> {
        if (isLeft()) {
            return std::invoke(std::forward<FL>(onLeft), std::get<0>(storage_));
        }
        return std::invoke(std::forward<FR>(onRight), std::get<1>(storage_));
    }

    // Identity of the payload, when both sides have the same kind of identifier.
    auto id() const
        requires requires(const L& l, const R& r) {
            l.id();
            r.id();
            requires std::same_as<decltype(l.id()), decltype(r.id())>;
        }
    {
        return fold([](const L& l) { return l.id(); }, [](const R& r) { return r.id(); });
    }

    // As an error: the domain, code and text of the payload.
    std::string errorDomain() const
        requires ErrorType<L> && ErrorType<R>
    {
        return fold([](const L& l) { return vx::errorDomain(l); }, [](const R& r) { return vx::errorDomain(r); });
    }
    std::int64_t errorCode() const
        requires ErrorType<L> && ErrorType<R>
    {
        return fold([](const L& l) { return vx::errorCode(l); }, [](const R& r) { return vx::errorCode(r); });
    }
    std::string description() const
        requires ErrorType<L> && ErrorType<R>
    {
        return fold([](const L& l) { return vx::errorDescription(l); },
                    [](const R& r) { return vx::errorDescription(r); });
    }

    void hash(Hasher& hasher) const
        requires Hashable<L> && Hashable<R>
    {
        hasher.combine(storage_.index());
        if (isLeft()) {
            hasher.combine(std::get<0>(storage_));
        } else {
            hasher.combine(std::get<1>(storage_));
        }
    }

    friend bool operator==(const Either& lhs, const Either& rhs)
        requires std::equality_comparable<L> && std::equality_comparable<R>
    {
        return lhs.storage_ == rhs.storage_;
    }

private:
    template <std::size_t I, class V>
    Either(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

    std::variant<L, R> storage_;
};

}  // namespace vx

template <class L, class R>
    requires vx::Hashable<L> && vx::Hashable<R>
struct std::hash<vx::Either<L, R>> {
    std::size_t operator()(const vx::Either<L, R>& value) const { return vx::hashOf(value); }
};
