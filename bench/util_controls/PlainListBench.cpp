// A plain list of 1,000 text rows built from view values and laid out in a 400 x 600 hosting
// view, against the same rows as QLabels in a QVBoxLayout under a scroll area.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "Util/Controls/PlainList.hpp"
#include "declarative/HostingView.hpp"
#include "ui/Application.hpp"

namespace {

constexpr int kRows = 1'000;

// Shows the widget and delivers what that posted (layout requests among them), as one turn
// of the loop would.
void layOut(QWidget& widget) {
    widget.resize(400, 600);
    widget.show();
    QCoreApplication::sendPostedEvents();
}

void BM_PlainListOfTexts(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<vx::declarative::View> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) rows.push_back(vx::declarative::Text("Row " + std::to_string(i)));
        vx::declarative::HostingView host(vx::PlainList(vx::declarative::Group(std::move(rows))));
        layOut(host);
        benchmark::DoNotOptimize(host.contentWidget());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainListOfTexts)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QVBoxLayoutOfQLabels(benchmark::State& state) {
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (int i = 0; i < kRows; ++i) layout->addWidget(new QLabel(QString::fromStdString("Row " + std::to_string(i))));
        area.setWidget(column);
        layOut(area);
        benchmark::DoNotOptimize(column);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_QVBoxLayoutOfQLabels)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
