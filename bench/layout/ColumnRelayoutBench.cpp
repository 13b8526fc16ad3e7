// A column of 200 views (left and right pinned to the window, each top on the previous
// bottom, fixed heights) laid out again after the window's width changes, against a
// QVBoxLayout of 200 widgets given the new width. Target: the constraint pass at most 4x
// the box layout. Both windows stay hidden so that neither pays for events or painting.
#include <benchmark/benchmark.h>

#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "layout/Constraint.hpp"
#include "ui/Application.hpp"
#include "ui/View.hpp"

namespace {

using vx::layout::Attribute;
using vx::layout::Constraint;
using vx::layout::Relation;

constexpr int kViews = 200;
constexpr int kHeight = 10;

int widthFor(benchmark::State& state, int i) { return i % 2 ? 320 : 300; }

void BM_ConstraintColumnAfterWidthChange(benchmark::State& state) {
    QWidget window;
    window.resize(300, kViews * kHeight);
    QWidget* previous = nullptr;
    for (int i = 0; i < kViews; ++i) {
        auto* view = new vx::ui::View(&window);
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        Constraint::activate({
            Constraint::make(view, Attribute::left, Relation::equal, &window, Attribute::left),
            Constraint::make(view, Attribute::right, Relation::equal, &window, Attribute::right),
            previous ? Constraint::make(view, Attribute::top, Relation::equal, previous, Attribute::bottom)
                     : Constraint::make(view, Attribute::top, Relation::equal, &window, Attribute::top),
            Constraint::make(view, Attribute::height, Relation::equal, kHeight),
        });
        previous = view;
    }
    vx::layout::layoutSubtreeIfNeeded(&window);
    int i = 0;
    for (auto _ : state) {
        window.resize(widthFor(state, ++i), kViews * kHeight);
        vx::layout::layoutSubtreeIfNeeded(&window);
    }
    if (previous->width() != widthFor(state, i) || previous->y() != (kViews - 1) * kHeight) state.SkipWithError("wrong layout");
}
BENCHMARK(BM_ConstraintColumnAfterWidthChange);

void BM_BoxLayoutColumnAfterWidthChange(benchmark::State& state) {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    std::vector<QWidget*> views;
    for (int i = 0; i < kViews; ++i) {
        auto* view = new vx::ui::View;
        view->setFixedHeight(kHeight);
        box->addWidget(view);
        views.push_back(view);
    }
    box->setGeometry(QRect(0, 0, 300, kViews * kHeight));
    int i = 0;
    for (auto _ : state) {
        box->setGeometry(QRect(0, 0, widthFor(state, ++i), kViews * kHeight));
    }
    if (views.back()->width() != widthFor(state, i) || views.back()->y() != (kViews - 1) * kHeight) state.SkipWithError("wrong layout");
}
BENCHMARK(BM_BoxLayoutColumnAfterWidthChange);

}  // namespace
