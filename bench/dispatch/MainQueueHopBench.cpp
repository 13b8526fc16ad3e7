#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "dispatch/DispatchQueue.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

namespace {

using vx::dispatch::DispatchQueue;
using vx::dispatch::DispatchTime;
using vx::dispatch::RunLoop;

// One async hop onto the main queue: post, then run the main loop until the item ran.
void BM_MainQueueAsyncHop(benchmark::State& state) {
    const auto loop = RunLoop::main();
    const auto main = DispatchQueue::main();
    for (auto _ : state) {
        bool ran = false;
        main.async([&ran] { ran = true; });
        while (!ran) loop->runOnce(DispatchTime::distantFuture());
    }
}
BENCHMARK(BM_MainQueueAsyncHop);

// The floor: wake an epoll set through an eventfd, wait, and read the eventfd.
void BM_RawEventfdEpollHop(benchmark::State& state) {
    const int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, efd, &ev);
    for (auto _ : state) {
        const std::uint64_t one = 1;
        benchmark::DoNotOptimize(::write(efd, &one, sizeof one));
        epoll_event out{};
        benchmark::DoNotOptimize(::epoll_wait(ep, &out, 1, -1));
        std::uint64_t value = 0;
        benchmark::DoNotOptimize(::read(efd, &value, sizeof value));
    }
    ::close(ep);
    ::close(efd);
}
BENCHMARK(BM_RawEventfdEpollHop);

// A hop onto a serial queue from another thread and back (post, wait for it with sync).
void BM_SerialQueueSync(benchmark::State& state) {
    DispatchQueue queue("vx.bench.serial");
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.sync([] { return 1; }));
    }
}
BENCHMARK(BM_SerialQueueSync);

}  // namespace

int main(int argc, char** argv) {
    vx::dispatch::initializeMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
