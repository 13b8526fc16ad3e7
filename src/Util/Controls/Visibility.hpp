#pragma once

#include <memory>
#include <variant>

#include "combine/AnyPublisher.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "declarative/ObservableObject.hpp"

namespace vx {

// An observable visibility flag for declarative views, on the main thread: hosting views whose
// content observes it build that content again. Every assignment is
// announced through objectWillChange first, also one that keeps the value; the isHidden
// publisher gives the current value, then each assigned value, sent before the stored value
// changes (so isHidden() read inside its sink still gives the old one), as published
// properties do.
class Visibility : public declarative::ObservableObject {
public:
    explicit Visibility(bool isHidden) : isHidden_(isHidden), values_(isHidden) {}
    ~Visibility() override = default;
    Visibility(const Visibility&) = delete;
    Visibility& operator=(const Visibility&) = delete;

    virtual bool isHidden() const { return isHidden_; }
    virtual void setIsHidden(bool isHidden) {
        objectWillChange().send(std::monostate{});
        values_.send(isHidden);
        isHidden_ = isHidden;
    }

    // `$isHidden`.
    virtual combine::AnyPublisher<bool, combine::Never> isHiddenPublisher() const { return values_; }

private:
    bool isHidden_;
    combine::CurrentValueSubject<bool> values_;
};

// A view whose visibility follows a shared flag.
class HideableSwiftUI {
public:
    virtual ~HideableSwiftUI() = default;
    virtual std::shared_ptr<Visibility> visibility() const = 0;
    virtual void setVisibility(std::shared_ptr<Visibility> visibility) = 0;
};

}  // namespace vx
