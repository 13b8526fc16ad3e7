// sleep-state: follows the machine's sleep state through the live sleep-state client and prints each value
// ("awake" or "asleep") on a line of its own as it arrives, until it is ended (SIGTERM, SIGINT).

#include <cstdio>
#include <iostream>

#include "VXDependencies/Dep+SleepState.hpp"
#include "combine/Sink.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: sleep-state\n");
        return 64;
    }
    vx::dispatch::initializeMainThread();
    vx::deps::setProcessContext(vx::deps::DependencyContext::live);
    auto driver = vx::sleepState().driver();
    auto subscription = driver | vx::combine::sink([](vx::SleepState state) {
                            std::cout << (state == vx::SleepState::asleep ? "asleep" : "awake") << std::endl;
                        });
    vx::dispatch::RunLoop::main()->run();
    return 0;
}
