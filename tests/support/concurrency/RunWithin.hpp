#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace vx::test {

// Runs each piece of `work` on its own thread and stops the whole program when they have not all ended in
// time: a deadlock must fail the run, not hang it.
inline void runWithin(std::chrono::seconds limit, const std::vector<std::function<void()>>& work) {
    std::vector<std::future<void>> done;
    std::vector<std::thread> threads;
    for (const auto& item : work) {
        std::packaged_task<void()> task(item);
        done.push_back(task.get_future());
        threads.emplace_back(std::move(task));
    }
    for (auto& future : done) {
        if (future.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "threads did not finish within %lld s: deadlock\n",
                         static_cast<long long>(limit.count()));
            std::abort();
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (auto& future : done) {
        future.get();  // passes on what a piece of work threw
    }
}

}  // namespace vx::test
