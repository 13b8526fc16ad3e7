/*
 * Exercises the layout constraint helpers (pinEdges, center, hugContent, activate, deactivate,
 * withPriority) on views inside a 200×100 root. The LayoutHelpers fixture creates that root, adds
 * subviews to it, and runs layoutSubtreeIfNeeded before reading geometry, because frames change
 * only when layout runs. The tests cover required against optional priorities, conflicts reported
 * on stderr, intrinsic sizes from sizeHint, and the order of activation. The last test shows a
 * pinned view tracking a real window's content view through a resize.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Util/Controls/Ext+LayoutConstraint.hpp"
#include "Util/Controls/Ext+NSView+VXView.hpp"
#include "Util/Controls/Ext+NSView.hpp"
#include "layout/Constraint.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/View.hpp"
#include "ui/ViewController.hpp"
#include "ui/Window.hpp"

namespace vx {
namespace {

using layout::Attribute;
using layout::Constraint;
using layout::Relation;
using layout::layoutSubtreeIfNeeded;

// A view whose content asks for a fixed size, as a label's text does.
class Label : public ui::View {
public:
    // The size is fixed at construction and is the only intrinsic size layout sees for this view.
    explicit Label(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

class LayoutHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApplication();
        window = std::make_unique<ui::View>();
        window->resize(200, 100);
    }
    // Forwards the arguments to V's constructor and attaches the new view to the root through
    // addSubviews. The raw pointer stays valid for the test because the fixture owns the root.
    template <class V = ui::View, class... Args>
    V* add(Args&&... args) {
        auto* view = new V(std::forward<Args>(args)...);
        addSubviews(*window, {view});
        return view;
    }
    // A plain equality with multiplier 1: a.attribute = b.other + constant.
    std::shared_ptr<Constraint> equal(QWidget* a, Attribute attribute, QWidget* b, Attribute other, double constant = 0) {
        return Constraint::make(a, attribute, Relation::equal, b, other, 1, constant);
    }
    // Geometry is only current after layoutSubtreeIfNeeded, so every expectation on a frame goes
    // through here.
    QRect laidOut(QWidget* view) {
        layoutSubtreeIfNeeded(view);
        return view->geometry();
    }

    std::unique_ptr<ui::View> window;
};

TEST_F(LayoutHelpers, InsetsOfTenInTwoHundredByOneHundred) {
    auto* child = add();
    pinEdges(child, window.get(), EdgeInsets{10, 10, 10, 10});
    // Each side is 20 smaller in total: 200 - 10 - 10 = 180 and 100 - 10 - 10 = 80.
    EXPECT_EQ(laidOut(child), QRect(10, 10, 180, 80));
    EXPECT_EQ(child->geometry().center(), window->rect().center()) << "20 narrower and shorter, centred";
}

TEST_F(LayoutHelpers, PinEdgesMovesEachEdgeInwardByItsOwnInset) {
    auto* child = add();
    pinEdges(child, window.get(), EdgeInsets{5, 10, 15, 20});  // top, left, bottom, right
    // x = 10 (left), y = 5 (top), width = 200 - 10 - 20 = 170, height = 100 - 5 - 15 = 80.
    EXPECT_EQ(laidOut(child), QRect(10, 5, 170, 80));
    pinEdges(child, window.get(), EdgeInsets::zero());  // adds, never removes: now a conflict
    ::testing::internal::CaptureStderr();
    // The frame from the first pinEdges still holds. The conflicting zero-inset constraints are
    // dropped, and the stderr text checked below is the evidence.
    EXPECT_EQ(laidOut(child), QRect(10, 5, 170, 80));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("it is left out"), std::string::npos);
}

TEST_F(LayoutHelpers, CenterOfAnIntrinsicSizeView) {
    auto* label = add<Label>(QSize(40, 20));
    center(label, window.get());
    // Centred: (200 - 40) / 2 = 80 and (100 - 20) / 2 = 40, with the size taken from sizeHint.
    EXPECT_EQ(laidOut(label), QRect(80, 40, 40, 20));
    // center has to switch this off, or the view's frame would add constraints of its own.
    EXPECT_FALSE(label->translatesAutoresizingMaskIntoConstraints());
}

TEST_F(LayoutHelpers, AnOptionalConstraintYieldsToARequiredOne) {
    auto* view = add();
    // activate takes groups of constraints. The width of 300 at priority 999 cannot beat the
    // required width ≤ 120, so layout settles on the nearest allowed value, 120.
    activate({{equal(view, Attribute::left, window.get(), Attribute::left), equal(view, Attribute::top, window.get(), Attribute::top)},
              {Constraint::make(view, Attribute::height, Relation::equal, 10)},
              {withPriority(Constraint::make(view, Attribute::width, Relation::equal, 300), 999),
               Constraint::make(view, Attribute::width, Relation::lessThanOrEqual, 120)}});
    EXPECT_EQ(laidOut(view), QRect(0, 0, 120, 10));
}

// One row of the table: the label that hugs, and the widths both labels end up with.
struct RowCase {
    const char* name;
    bool firstHugs;
    int firstWidth, secondWidth;
};

class LabelRow : public LayoutHelpers, public ::testing::WithParamInterface<RowCase> {};

// The labels want 50 + 60 = 110 of the 200 available, leaving 90 to share. The label made to hug
// keeps its width and the other takes the 90: 50 and 150, or 140 and 60.
TEST_P(LabelRow, HuggingRequiredAgainstTheDefaultDecidesWhoStretches) {
    auto* first = add<Label>(QSize(50, 20));
    auto* second = add<Label>(QSize(60, 20));
    hugContent(GetParam().firstHugs ? *first : *second);
    activate({equal(first, Attribute::leading, window.get(), Attribute::leading),
              equal(second, Attribute::leading, first, Attribute::trailing),
              equal(second, Attribute::trailing, window.get(), Attribute::trailing),
              equal(first, Attribute::top, window.get(), Attribute::top),
              equal(second, Attribute::top, window.get(), Attribute::top)});
    layoutSubtreeIfNeeded(window.get());
    EXPECT_EQ(first->width(), GetParam().firstWidth);
    EXPECT_EQ(second->width(), GetParam().secondWidth);
    // The second label's leading edge equals the first's trailing edge, so its x must equal the
    // first label's width.
    EXPECT_EQ(second->x(), GetParam().firstWidth);
    // No height constraint is given, so the height comes from sizeHint alone.
    EXPECT_EQ(first->height(), 20);
}

// The lambda turns each RowCase name into the suffix of the generated test name.
INSTANTIATE_TEST_SUITE_P(Table, LabelRow,
                         ::testing::Values(RowCase{"FirstHugs", true, 50, 150}, RowCase{"SecondHugs", false, 140, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// The priority-500 sizes give way to the required ones in `smaller`. The height ≤ 30 settles at
// 30, its closest value to the optional 80. Deactivating brings the optional sizes back, and the
// same constraint objects can be activated again.
TEST_F(LayoutHelpers, DeactivatingRestores) {
    auto* child = add();
    activate({equal(child, Attribute::left, window.get(), Attribute::left, 10),
              equal(child, Attribute::top, window.get(), Attribute::top, 10),
              withPriority(equal(child, Attribute::width, window.get(), Attribute::width, -20), 500),
              withPriority(equal(child, Attribute::height, window.get(), Attribute::height, -20), 500)});
    EXPECT_EQ(laidOut(child), QRect(10, 10, 180, 80));
    const LayoutConstraints smaller{Constraint::make(child, Attribute::width, Relation::equal, 50),
                                    Constraint::make(child, Attribute::height, Relation::lessThanOrEqual, 30)};
    activate(smaller);
    EXPECT_EQ(laidOut(child), QRect(10, 10, 50, 30));
    deactivate(smaller);
    EXPECT_EQ(laidOut(child), QRect(10, 10, 180, 80));
    activate(smaller);
    EXPECT_EQ(laidOut(child), QRect(10, 10, 50, 30)) << "and again";
}

// withPriority changes the priority in place and returns the very same shared pointers, for a
// single constraint or for a list.
TEST_F(LayoutHelpers, WithPriorityHandsBackTheSameConstraints) {
    auto* child = add();
    auto one = Constraint::make(child, Attribute::width, Relation::equal, 10);
    EXPECT_EQ(withPriority(one, 300), one);
    EXPECT_EQ(one->priority(), 300);
    const LayoutConstraints many{Constraint::make(child, Attribute::width, Relation::equal, 1), one};
    const LayoutConstraints back = withPriority(many, 20);
    EXPECT_EQ(back, many);
    for (const auto& c : many) EXPECT_EQ(c->priority(), 20);
    EXPECT_FALSE(one->isActive()) << "setting a priority activates nothing";
}

// Groups are flattened in order and an empty group adds nothing. activation() increases with each
// activation, which is how the order is seen. The three widths conflict, but no layout runs here,
// so only the active flags are checked.
TEST_F(LayoutHelpers, GroupsAreActivatedInOrderAsOneList) {
    auto* child = add();
    auto a = Constraint::make(child, Attribute::width, Relation::equal, 1);
    auto b = Constraint::make(child, Attribute::width, Relation::equal, 2);
    auto c = Constraint::make(child, Attribute::width, Relation::equal, 3);
    activate(std::vector<LayoutConstraints>{{a, b}, {}, {c}});
    EXPECT_TRUE(a->isActive() && b->isActive() && c->isActive());
    EXPECT_LT(a->activation(), b->activation());
    EXPECT_LT(b->activation(), c->activation());
    // Deactivation touches only the constraints listed; b stays active until it is named.
    deactivate(std::vector<LayoutConstraints>{{a}, {c}});
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isActive());
    EXPECT_FALSE(c->isActive());
    deactivate(LayoutConstraints{b});
    EXPECT_FALSE(b->isActive());
}

// The content view of a window keeps the frame the window gives it; its subviews follow a
// resize of the window.
TEST_F(LayoutHelpers, PinnedToAWindowsContentViewFollowsTheWindow) {
    // The controller supplies the content view, and the window is built from the controller
    // afterwards. The pinned child must keep its insets through both steps.
    auto controller = std::make_shared<ui::ViewController>();
    QWidget* content = controller->view();
    content->resize(200, 100);
    auto* child = new ui::View;
    addSubviews(*content, {child});
    pinEdges(child, content, EdgeInsets{10, 10, 10, 10});
    auto shown = ui::Window::withContentViewController(controller);
    // With no frame the window and its content share a size. A resize to 300×120 should therefore
    // leave the child at 300 - 20 by 120 - 20, that is 280×100.
    shown->setStyleMask(ui::StyleMask::borderless);
    shown->show();
    // Showing and resizing are applied by the event loop, so execUntil runs it until the child's
    // frame matches.
    ASSERT_TRUE(testing::execUntil([&] { return child->geometry() == QRect(10, 10, 180, 80); }));
    shown->resize(300, 120);
    ASSERT_TRUE(testing::execUntil([&] { return child->geometry() == QRect(10, 10, 280, 100); }));
    shown->close();
}

}  // namespace
}  // namespace vx
