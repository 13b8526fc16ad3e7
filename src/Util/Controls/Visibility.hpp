#pragma once

#include <memory>
#include <variant>

#include "combine/AnyPublisher.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "combine/PassthroughSubject.hpp"

namespace vx {

// An observable visibility flag for declarative views, on the main thread. Every assignment is
// announced through objectWillChange first, also one that keeps the value; the isHidden
// publisher gives the current value, then each assigned value, sent before the stored value
// changes (so isHidden() read inside its sink still gives the old one), as published
// properties do.
class Visibility {
public:
    explicit Visibility(bool isHidden) : isHidden_(isHidden), values_(isHidden) {}
    virtual ~Visibility() = default;
    Visibility(const Visibility&) = delete;
    Visibility& operator=(const Visibility&) = delete;

    virtual bool isHidden() const { return isHidden_; }
    virtual void setIsHidden(bool isHidden) {
        objectWillChange_.send(std::monostate{});
        values_.send(isHidden);
        isHidden_ = isHidden;
    }

    // `$isHidden`.
    virtual combine::AnyPublisher<bool, combine::Never> isHiddenPublisher() const { return values_; }
    combine::AnyPublisher<std::monostate, combine::Never> objectWillChange() const { return objectWillChange_; }

private:
    bool isHidden_;
    combine::CurrentValueSubject<bool> values_;
    combine::PassthroughSubject<std::monostate> objectWillChange_;
};

// A view whose visibility follows a shared flag.
class HideableSwiftUI {
public:
    virtual ~HideableSwiftUI() = default;
    virtual std::shared_ptr<Visibility> visibility() const = 0;
    virtual void setVisibility(std::shared_ptr<Visibility> visibility) = 0;
};

}  // namespace vx
