#include <benchmark/benchmark.h>

#include <cstdlib>

#include "dispatch/Runtime.hpp"
#include "ui/Application.hpp"

// The main of the benchmarks that need widgets: an application on the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise), made on the thread that runs the main queue, then Google
// Benchmark's usual run. Benchmarks reach it through vx::ui::Application::shared().
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vx::dispatch::initializeMainThread();
    int qtArgc = 1;
    vx::ui::Application app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
