#include <gtest/gtest.h>

#include <QPointer>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "layout/Constraint.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/View.hpp"

namespace vx::layout {
namespace {

using A = Attribute;
using R = Relation;
using vx::testing::execUntil;

// A view whose content asks for a fixed size.
class Sized : public ui::View {
public:
    explicit Sized(QSize size, QWidget* parent = nullptr) : View(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }
    void setContentSize(QSize size) {
        size_ = size;
        invalidateIntrinsicContentSize();
    }

private:
    QSize size_;
};

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        vx::testing::qtApplication();
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
    }
    void TearDown() override { window.reset(); }

    // A child laid out by constraints.
    template <class V = ui::View, class... Args>
    V* child(Args&&... args) {
        auto* view = new V(std::forward<Args>(args)..., window.get());
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        return view;
    }
    std::shared_ptr<Constraint> pin(QWidget* view, A attribute, double constant, QWidget* to = nullptr) {
        auto c = Constraint::make(view, attribute, R::equal, to ? to : window.get(), attribute, 1, constant);
        c->setActive(true);
        return c;
    }
    void pinAll(QWidget* view, double inset) {
        pin(view, A::left, inset);
        pin(view, A::top, inset);
        rightPins.push_back(pin(view, A::right, -inset));
        pin(view, A::bottom, -inset);
    }

    std::vector<std::shared_ptr<Constraint>> rightPins;
    std::unique_ptr<QWidget> window;
};

TEST_F(LayoutTest, AWindowLaysOutWhenShownBeforeItsFirstPaint) {
    auto* view = child();
    pinAll(view, 10);
    window->show();
    EXPECT_EQ(view->geometry(), QRect(10, 10, 180, 80));
}

TEST_F(LayoutTest, ChangesOfOneTurnMakeOnePassAndAResizeLaysOutAgain) {
    auto* view = child();
    pinAll(view, 10);
    layoutSubtreeIfNeeded(view);
    ASSERT_EQ(view->geometry(), QRect(10, 10, 180, 80));

    const auto before = layoutPassCount();
    window->resize(300, 150);
    auto extra = pin(view, A::width, -250);
    extra->setPriority(500);
    extra->setConstant(-260);
    EXPECT_EQ(view->geometry(), QRect(10, 10, 180, 80)) << "nothing before the main queue's next turn";
    ASSERT_TRUE(execUntil([&] { return view->geometry() == QRect(10, 10, 280, 130); }));
    EXPECT_EQ(layoutPassCount() - before, 1u);
}

TEST_F(LayoutTest, ConstantsAndPrioritiesOfActiveConstraintsTakeEffect) {
    auto* view = child<Sized>(QSize(40, 20));
    pin(view, A::left, 0);
    pin(view, A::top, 0);
    auto width = Constraint::make(view, A::width, R::equal, 120);
    width->setPriority(200);  // below the hugging of 250: the intrinsic 40 wins
    width->setActive(true);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(view->width(), 40);
    width->setPriority(300);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(view->width(), 120);
    width->setConstant(90);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(view->width(), 90);
    EXPECT_EQ(view->height(), 20);
}

struct DirectionCase {
    const char* name;
    Qt::LayoutDirection direction;
    QRect expected;
};

class Directions : public LayoutTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(Directions, LeadingAndTrailingFollowTheLayoutDirection) {
    window->setLayoutDirection(GetParam().direction);
    auto* view = child();
    pin(view, A::leading, 10);
    pin(view, A::trailing, -60);
    pin(view, A::top, 0);
    pin(view, A::height, 0);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->geometry(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Directions,
                         ::testing::Values(DirectionCase{"LeftToRight", Qt::LeftToRight, QRect(10, 0, 130, 100)},
                                           DirectionCase{"RightToLeft", Qt::RightToLeft, QRect(60, 0, 130, 100)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, ADirectionChangeLaysOutAgain) {
    auto* view = child();
    pin(view, A::leading, 10);
    pin(view, A::width, -150);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->x(), 10);
    window->setLayoutDirection(Qt::RightToLeft);
    ASSERT_TRUE(execUntil([&] { return view->x() == 140; }));
}

TEST_F(LayoutTest, AViewThatTranslatesItsFrameKeepsItAndOthersFollowIt) {
    auto* fixed = new ui::View(window.get());
    fixed->setGeometry(20, 30, 50, 40);
    auto* view = child();
    Constraint::make(view, A::left, R::equal, fixed, A::right, 1, 5)->setActive(true);
    Constraint::make(view, A::top, R::equal, fixed, A::bottom, 1, 0)->setActive(true);
    Constraint::make(view, A::width, R::equal, fixed, A::width, 2, 0)->setActive(true);
    pin(view, A::height, -90);
    // A hidden widget's moves send no events: a window lays out when shown anyway.
    window->show();
    EXPECT_EQ(fixed->geometry(), QRect(20, 30, 50, 40));
    EXPECT_EQ(view->geometry(), QRect(75, 70, 100, 10));
    fixed->setGeometry(0, 0, 30, 10);
    ASSERT_TRUE(execUntil([&] { return view->geometry() == QRect(35, 10, 60, 10); }));
}

TEST_F(LayoutTest, FramesAreInTheParentsCoordinates) {
    auto* box = child();
    pinAll(box, 20);
    auto* inner = new ui::View(box);
    inner->setTranslatesAutoresizingMaskIntoConstraints(false);
    pin(inner, A::left, 5, box);
    pin(inner, A::top, 5, box);
    pin(inner, A::right, 0, window.get());  // across levels: in window coordinates
    pin(inner, A::bottom, -5, box);
    layoutSubtreeIfNeeded(inner);
    EXPECT_EQ(box->geometry(), QRect(20, 20, 160, 60));
    EXPECT_EQ(inner->geometry(), QRect(5, 5, 175, 50));
}

TEST_F(LayoutTest, ANewIntrinsicSizeLaysOutAgain) {
    auto* view = child<Sized>(QSize(40, 20));
    pin(view, A::left, 0);
    pin(view, A::top, 0);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->size(), QSize(40, 20));
    view->setContentSize(QSize(70, 30));
    ASSERT_TRUE(execUntil([&] { return view->size() == QSize(70, 30); }));
}

TEST_F(LayoutTest, ADestroyedViewTakesItsConstraintsAlong) {
    auto* view = child();
    auto* other = child();
    pinAll(view, 10);
    auto tie = Constraint::make(other, A::width, R::equal, view, A::width, 0.5, 0);
    tie->setActive(true);
    pin(other, A::left, 0);
    pin(other, A::top, 0);
    pin(other, A::height, 0);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(other->width(), 90);
    delete view;
    window->resize(100, 50);
    layoutSubtreeIfNeeded(other);
    EXPECT_FALSE(tie->isActive());
    EXPECT_EQ(other->height(), 50);
}

TEST_F(LayoutTest, ConstraintsMadeBeforeTheViewIsInAWindowHoldOnceItIs) {
    auto container = std::make_unique<ui::View>();
    auto* inner = new ui::View(container.get());
    inner->setTranslatesAutoresizingMaskIntoConstraints(false);
    pin(inner, A::left, 10, container.get());
    pin(inner, A::right, -10, container.get());
    pin(inner, A::top, 0, container.get());
    pin(inner, A::bottom, 0, container.get());
    container->setParent(window.get());
    container->setGeometry(0, 0, 120, 60);
    ui::View* placed = container.release();
    window->show();
    ASSERT_TRUE(execUntil([&] { return inner->geometry() == QRect(10, 0, 100, 60); }));
    placed->resize(150, 60);
    ASSERT_TRUE(execUntil([&] { return inner->geometry() == QRect(10, 0, 130, 60); }));
}

TEST_F(LayoutTest, AConflictingRequiredConstraintIsLeftOutWithOneLine) {
    auto* view = child();
    view->setObjectName("box");
    window->setObjectName("root");
    pinAll(view, 10);
    auto conflicting = Constraint::make(view, A::width, R::equal, 50);
    conflicting->setActive(true);
    ::testing::internal::CaptureStderr();
    layoutSubtreeIfNeeded(view);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view->geometry(), QRect(10, 10, 180, 80)) << "the older constraints hold";
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("box.width == 50; it is left out"), std::string::npos) << err;
    EXPECT_NE(err.find("box.left == root.left + 10"), std::string::npos) << err;
    EXPECT_NE(err.find("box.right == root.right - 10"), std::string::npos) << err;
    EXPECT_TRUE(conflicting->isActive());

    // A window size that contradicts the required constraints: the window's size holds
    // and the newest constraint that contradicts it is left out.
    auto wide = Constraint::make(view, A::width, R::greaterThanOrEqual, 150);
    conflicting->setActive(false);
    wide->setActive(true);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->width(), 180);
    ::testing::internal::CaptureStderr();
    window->resize(100, 100);
    layoutSubtreeIfNeeded(view);
    const std::string resized = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view->geometry(), QRect(10, 10, 80, 80));
    EXPECT_NE(resized.find("box.width >= 150; it is left out"), std::string::npos) << resized;

    // Once there is room again it holds, without another line.
    ::testing::internal::CaptureStderr();
    window->resize(400, 100);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(view->width(), 380);
    Constraint::deactivate(rightPins);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->width(), 150) << "the constraint left out holds again";
}

// A multiplier of zero (or next to it) speaks of the second item without holding it: taking such
// a constraint away leaves the item to the constraints that do.
TEST_F(LayoutTest, AConstraintWithAZeroMultiplierTakenAwayLeavesItsItemsHeld) {
    for (const double multiplier : {0.0, 1e-9}) {
        SCOPED_TRACE(multiplier);
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        auto* label = child();
        auto* view = child();
        pin(label, A::left, 0);
        pin(label, A::top, 0);
        pin(label, A::height, -80);
        Constraint::make(label, A::width, R::equal, 100)->setActive(true);  // its only hold
        pin(view, A::left, 0);
        pin(view, A::top, 30);
        pin(view, A::height, -90);
        auto loose = Constraint::make(view, A::width, R::greaterThanOrEqual, label, A::width, multiplier, 10);
        loose->setActive(true);
        layoutSubtreeIfNeeded(view);
        loose->setActive(false);
        layoutSubtreeIfNeeded(view);
        Constraint::make(view, A::width, R::equal, label, A::width)->setActive(true);
        ::testing::internal::CaptureStderr();
        layoutSubtreeIfNeeded(view);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(label->width(), 100);
        EXPECT_EQ(view->width(), 100);
    }
}

// A constraint or an intrinsic size that is not a number is left out as a conflicting one is,
// named in one line; the rest of the window goes on laying out.
TEST_F(LayoutTest, WhatIsNotFiniteIsLeftOutAndNamed) {
    auto* view = child();
    view->setObjectName("box");
    pinAll(view, 10);
    auto* sized = child<Sized>(QSize(40, 20));
    sized->setObjectName("sized");
    pin(sized, A::left, 0);
    pin(sized, A::top, 0);
    layoutSubtreeIfNeeded(view);
    ASSERT_EQ(view->geometry(), QRect(10, 10, 180, 80));
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // A constant computed from nothing, a multiplier of infinity, a priority of nothing.
    auto constant = Constraint::make(sized, A::height, R::lessThanOrEqual, nan);
    auto multiplier = Constraint::make(sized, A::height, R::equal, view, A::height, inf, 0);
    auto priority = Constraint::make(sized, A::width, R::equal, 60);
    priority->setPriority(std::numeric_limits<LayoutPriority>::quiet_NaN());
    ::testing::internal::CaptureStderr();
    Constraint::activate({constant, multiplier, priority});
    window->resize(300, 100);
    layoutSubtreeIfNeeded(view);
    window->resize(250, 100);
    layoutSubtreeIfNeeded(view);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view->geometry(), QRect(10, 10, 230, 80)) << "the window goes on laying out";
    EXPECT_EQ(sized->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    for (const auto& c : {constant, multiplier, priority}) {
        EXPECT_NE(err.find("the constraint " + c->description() + " is not finite; it is left out"), std::string::npos) << err;
    }
    // Made finite again, each holds.
    constant->setConstant(15);
    priority->setPriority(750);
    multiplier->setActive(false);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(sized->geometry(), QRect(0, 0, 60, 15));
}

// A content priority that is not a finite number leaves that side's intrinsic constraint out,
// named: not a number, and either infinity (which would make the hugging required, or the
// weakest there is).
TEST_F(LayoutTest, AContentPriorityThatIsNotFiniteIsLeftOutAndNamed) {
    for (const LayoutPriority bad : {std::numeric_limits<LayoutPriority>::quiet_NaN(), std::numeric_limits<LayoutPriority>::infinity(),
                                     -std::numeric_limits<LayoutPriority>::infinity()}) {
        SCOPED_TRACE(bad);
        SetUp();  // a window of its own for each
        auto* view = child<Sized>(QSize(40, 20));
        view->setObjectName("sized");
        pin(view, A::left, 0);
        pin(view, A::top, 0);
        auto width = Constraint::make(view, A::width, R::equal, 60);
        width->setPriority(500);  // above the hugging of 250
        width->setActive(true);
        view->setContentHuggingPriority(bad, ui::Orientation::horizontal);
        ::testing::internal::CaptureStderr();
        layoutSubtreeIfNeeded(view);
        window->resize(300, 100);
        layoutSubtreeIfNeeded(view);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(view->geometry(), QRect(0, 0, 60, 20));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("the constraint sized.width <= 40 @" + number(bad) + " is not finite; it is left out"), std::string::npos)
            << err;
    }
}

// A constraint that another one implies goes, and the other holds on alone.
struct DeactivationCase {
    const char* name;
    A right, left;         // the attributes of the two pins of the right edge
    bool pinTwice;         // right == window.left + 222 twice
    bool inequalities;     // more constraints that hold anyway
};

class Deactivations : public LayoutTest, public ::testing::WithParamInterface<DeactivationCase> {};

TEST_P(Deactivations, DeactivatingAnImpliedConstraintKeepsTheFrame) {
    const DeactivationCase& c = GetParam();
    window->resize(400, 300);
    auto* view = child();
    auto make = [&](A attribute, R relation, A to, double constant) {
        auto made = Constraint::make(view, attribute, relation, window.get(), to, 1, constant);
        made->setActive(true);
        return made;
    };
    make(A::top, R::equal, A::top, 10);
    Constraint::make(view, A::height, R::equal, 57)->setActive(true);
    Constraint::make(view, A::width, R::greaterThanOrEqual, 0)->setActive(true);
    auto r = make(c.right, R::equal, c.right, -178);
    make(c.right, R::equal, c.left, 222);
    if (c.pinTwice) make(c.right, R::equal, c.left, 222);
    make(A::left, R::equal, A::left, 79);
    if (c.inequalities) {
        make(A::left, R::greaterThanOrEqual, A::left, 0);
        make(A::right, R::lessThanOrEqual, A::right, 0);
        make(A::bottom, R::lessThanOrEqual, A::bottom, 0);
    }
    ::testing::internal::CaptureStderr();
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->geometry(), QRect(79, 10, 143, 57));
    r->setActive(false);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(view->geometry(), QRect(79, 10, 143, 57)) << "after r is deactivated";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, Deactivations,
                         ::testing::Values(DeactivationCase{"Right", A::right, A::left, false, false},
                                           DeactivationCase{"Trailing", A::trailing, A::leading, false, false},
                                           DeactivationCase{"PinnedTwice", A::right, A::left, true, false},
                                           DeactivationCase{"WithInequalities", A::right, A::left, false, true},
                                           DeactivationCase{"All", A::trailing, A::leading, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A view that runs some code of the application's when it is resized, as views do: constraints
// that depend on its size, a layout at once, a window shown or closed.
class OnResize : public ui::View {
public:
    using View::View;
    std::function<void()> action;

protected:
    void resizeEvent(QResizeEvent* event) override {
        View::resizeEvent(event);
        if (auto run = std::exchange(action, nullptr)) run();
    }
};

// Code run from inside a pass that changes what the pass works on: the pass finishes safely
// (these run under AddressSanitizer), and the window ends laid out as its constraints now say.
// The windows are shown: hidden widgets get their resize events only when shown.
TEST_F(LayoutTest, APassStartedFromInsideAPassRunsWhenTheRunningOneEnds) {
    auto* first = child<OnResize>();
    auto* label = child();
    auto* other = child();
    pin(first, A::left, 0);
    pin(first, A::top, 0);
    auto high = pin(first, A::height, -80);
    auto wide = pin(first, A::width, -100);
    // Items that only these constraints bring in: the nested pass drops them from the layout.
    std::vector<std::shared_ptr<Constraint>> labelled{pin(label, A::left, 10), pin(label, A::top, 30), pin(label, A::width, -150),
                                                      pin(label, A::height, -90), pin(other, A::left, 5, label),
                                                      pin(other, A::top, 0, label), pin(other, A::width, 0, label),
                                                      pin(other, A::height, 0, label)};
    window->show();
    ASSERT_EQ(first->geometry(), QRect(0, 0, 100, 20));
    // Resized to narrow, the view takes the other two out of the layout, grows taller and lays
    // out at once.
    first->action = [&] {
        Constraint::deactivate(labelled);
        high->setActive(false);
        pin(first, A::height, -60);
        layoutSubtreeIfNeeded(window.get());
    };
    wide->setConstant(-150);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(first->size(), QSize(50, 40));
    EXPECT_FALSE(first->action);
}

// Constraints taken away, given back, replaced and made not finite by code run from a pass and
// from the pass that one asked for: the last pass lays out what they say at its end.
TEST_F(LayoutTest, ConstraintsRemovedAndAddedAgainFromNestedPassesHoldAtTheEnd) {
    auto* first = child<OnResize>();
    auto* second = child<OnResize>();
    second->setObjectName("second");
    pin(first, A::left, 0);
    pin(first, A::top, 0);
    pin(first, A::height, -80);
    pin(first, A::width, -100);
    auto gap = Constraint::make(second, A::left, R::equal, first, A::right, 1, 10);
    auto narrow = Constraint::make(second, A::width, R::equal, 30);
    auto below = Constraint::make(second, A::top, R::greaterThanOrEqual, 0);
    Constraint::activate({gap, narrow, below, Constraint::make(second, A::top, R::equal, 0),
                          Constraint::make(second, A::height, R::equal, 20)});
    window->show();
    ASSERT_EQ(second->geometry(), QRect(110, 0, 30, 20));
    std::shared_ptr<Constraint> wider;
    first->action = [&] {
        gap->setActive(false);
        narrow->setConstant(50);
        // Runs in the pass asked for here.
        second->action = [&] {
            gap->setActive(true);
            gap->setConstant(20);
            narrow->setActive(false);
            wider = Constraint::make(second, A::width, R::equal, 60);
            wider->setActive(true);
            below->setConstant(std::nan(""));
            layoutSubtreeIfNeeded(window.get());
        };
        layoutSubtreeIfNeeded(window.get());
    };
    ::testing::internal::CaptureStderr();
    window->resize(300, 100);
    layoutSubtreeIfNeeded(window.get());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first->action);
    EXPECT_FALSE(second->action);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(second->geometry(), QRect(220, 0, 60, 20));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(below->description()), std::string::npos) << err;
    // Given back what it had, the window lays out as before.
    wider->setActive(false);
    narrow->setActive(true);
    narrow->setConstant(30);
    gap->setConstant(10);
    below->setConstant(0);
    window->resize(200, 100);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(second->geometry(), QRect(110, 0, 30, 20));
}

TEST_F(LayoutTest, AWindowHiddenAndShownFromInsideItsPassLaysOutAfterIt) {
    auto* view = child<OnResize>();
    pinAll(view, 10);
    window->show();
    ASSERT_EQ(view->geometry(), QRect(10, 10, 180, 80));
    // Shown again, the window asks for a pass before its first paint, while one runs.
    view->action = [&] {
        window->hide();
        window->show();
    };
    window->resize(300, 100);
    const auto before = layoutPassCount();
    layoutSubtreeIfNeeded(window.get());
    EXPECT_FALSE(view->action);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view->geometry(), QRect(10, 10, 280, 80));
    EXPECT_EQ(layoutPassCount() - before, 2u) << "the one asked for and the one asked for from inside it";
}

TEST_F(LayoutTest, AViewDestroyedByASiblingsResizeIsPassedOver) {
    auto* first = child<OnResize>();
    auto* second = child();
    auto width = pin(first, A::width, -100);
    pin(first, A::left, 0);
    pin(first, A::top, 0);
    pin(first, A::height, -80);
    pin(second, A::left, 0, first);
    pin(second, A::top, 20);
    pin(second, A::width, 0, first);
    pin(second, A::height, -80);
    window->show();
    QPointer<QWidget> gone = second;
    first->action = [&] { delete second; };
    width->setConstant(-120);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(first->width(), 80);
    window->resize(300, 100);
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(first->width(), 180);
}

// A view whose sizeHint() runs the application's code once: a pass asks it for its intrinsic size.
class OnSizeHint : public ui::View {
public:
    using View::View;
    mutable std::function<void()> action;

    QSize sizeHint() const override {
        if (auto run = std::exchange(action, nullptr)) run();
        return {40, 20};
    }
};

TEST_F(LayoutTest, AWindowDestroyedOrClosedInItsPassEndsThePass) {
    for (const bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        auto* first = child<OnResize>();
        auto* second = child<OnSizeHint>();
        pinAll(first, 10);
        pin(second, A::left, 0);
        pin(second, A::top, 0);
        window->show();
        QWidget* closing = window.release();
        QPointer<QWidget> watch = closing;
        // Deleted from the sizeHint() of one of its views (a resize handler cannot delete its own
        // view's window: Qt goes on with the view after the event), or closed with delete-on-close.
        if (destroyed) {
            second->action = [&] { delete closing; };
            second->invalidateIntrinsicContentSize();
        } else {
            first->action = [&] {
                closing->setAttribute(Qt::WA_DeleteOnClose);
                closing->close();
            };
        }
        closing->resize(300, 100);
        layoutSubtreeIfNeeded(closing);
        EXPECT_TRUE(execUntil([&] { return watch.isNull(); }));
    }
}

TEST_F(LayoutTest, DescriptionsNameItemsAttributesAndPriority) {
    auto* view = child();
    view->setObjectName("a");
    window->setObjectName("b");
    auto c = Constraint::make(view, A::centerX, R::greaterThanOrEqual, window.get(), A::width, 0.5, -4);
    c->setPriority(750);
    EXPECT_EQ(c->description(), "a.centerX >= 0.5 * b.width - 4 @750");
    EXPECT_EQ(Constraint::make(view, A::height, R::lessThanOrEqual, 30)->description(), "a.height <= 30");
    c->setPriority(5000);
    EXPECT_EQ(c->priority(), 1000);
}

}  // namespace
}  // namespace vx::layout
