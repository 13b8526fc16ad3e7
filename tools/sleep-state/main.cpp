// sleep-state: follows the machine's sleep state through the live sleep-state client and prints each value
// ("awake" or "asleep") on a line of its own as it arrives, until it is ended (SIGTERM, SIGINT).

#include <cstdio>
#include <iostream>
#include <string>

#include "VXDependencies/Dep+SleepState.hpp"
#include "combine/Sink.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

int main(int argc, char** argv) {
    const char* usage = "usage: sleep-state\n"
                        "Prints \"awake\" or \"asleep\" on a line each time the machine's sleep state is known or changes,\n"
                        "from logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS names another bus), until SIGTERM or SIGINT.\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 1) {
        std::fputs(usage, stderr);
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
