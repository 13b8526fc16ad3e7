#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Util/Combine/Binder.hpp"
#include "Util/Combine/Driver.hpp"
#include "Util/Combine/ObservableProperty.hpp"
#include "Util/Extensions/AttachedLazyInitialized.hpp"

namespace vx {

namespace detail {

// The value a setter member function takes.
template <class M>
struct SetterArgument {};
template <class R, class C, class A>
struct SetterArgument<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};
template <class R, class C, class A>
struct SetterArgument<R (C::*)(A) noexcept> {
    using type = std::remove_cvref_t<A>;
};

template <class Base, class Member>
using MemberType = std::remove_cvref_t<std::invoke_result_t<Member, Base&>>;

} // namespace detail

// Bindings to the properties of an object that lives in a std::shared_ptr; it
// holds the object strongly. `proxy[&T::member]` gives a Binder that writes the
// member (a data member, an ObservableProperty through its set(), or a setter
// taking the value) and holds the object only weakly; `proxy.driver(&T::property)`
// follows an ObservableProperty member. Like any binding to a view, the stream
// bound must deliver on the main thread.
template <class Base>
struct ReactiveProxy {
    std::shared_ptr<Base> base;

    template <class Member>
        requires std::is_member_object_pointer_v<Member> && IsObservableProperty<detail::MemberType<Base, Member>>::value
    std::shared_ptr<Binder<typename IsObservableProperty<detail::MemberType<Base, Member>>::Value>> operator[](
        Member member) const {
        using V = typename IsObservableProperty<detail::MemberType<Base, Member>>::Value;
        return std::make_shared<Binder<V>>(base, [member](Base& object, V value) {
            std::invoke(member, object).set(std::move(value));
        });
    }

    template <class Member>
        requires std::is_member_object_pointer_v<Member> &&
                 (!IsObservableProperty<detail::MemberType<Base, Member>>::value) &&
                 std::is_assignable_v<std::invoke_result_t<Member, Base&>, detail::MemberType<Base, Member>>
    std::shared_ptr<Binder<detail::MemberType<Base, Member>>> operator[](Member member) const {
        using V = detail::MemberType<Base, Member>;
        return std::make_shared<Binder<V>>(base, [member](Base& object, V value) {
            std::invoke(member, object) = std::move(value);
        });
    }

    template <class Member>
        requires std::is_member_function_pointer_v<Member> &&
                 std::is_invocable_v<Member, Base&, typename detail::SetterArgument<Member>::type>
    std::shared_ptr<Binder<typename detail::SetterArgument<Member>::type>> operator[](Member setter) const {
        using V = typename detail::SetterArgument<Member>::type;
        return std::make_shared<Binder<V>>(base, [setter](Base& object, V value) {
            std::invoke(setter, object, std::move(value));
        });
    }

    // The property's value now, then every value set, on the main thread,
    // shared with the latest value replayed (a Driver).
    template <class Member>
        requires std::is_member_object_pointer_v<Member> && IsObservableProperty<detail::MemberType<Base, Member>>::value
    auto driver(Member member) const {
        using V = typename IsObservableProperty<detail::MemberType<Base, Member>>::Value;
        return Driver<V>(std::invoke(member, *base).publisher());
    }
};

template <class Base>
struct AdoptsAttachedLazyInitialized<ReactiveProxy<Base>> : std::true_type {};

// The reactive proxy of an object: `reactive(object)[&T::member]`.
template <class T>
ReactiveProxy<T> reactive(std::shared_ptr<T> object) {
    return ReactiveProxy<T>{std::move(object)};
}

} // namespace vx
