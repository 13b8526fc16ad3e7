#include "process_end/AlternateSignalStack.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace vx::process_end {

namespace {

// Room for the last actions (a few kilobytes of buffers and calls), a guard page below it.
struct Mapping {
    void* memory = nullptr;
    std::size_t size = 0;
};

Mapping mapAndUse() noexcept {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return {};
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t usable = (std::max<long>(SIGSTKSZ, 0) + 64 * 1024 + page - 1) / page * page;
    void* memory = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return {};
    // An overflow of the handler itself faults here instead of writing over what lies below.
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, usable + page);
        return {};
    }
    return {memory, usable + page};
}

// A thread's own stack, given back when the thread ends.
struct ThreadStack {
    Mapping mapping;
    ~ThreadStack() {
        if (mapping.memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mapping.memory, mapping.size);
    }
};

thread_local bool looked = false;

// The main thread's, as the program starts; kept until the process ends, so that its exit is covered too.
[[gnu::constructor]] void mainThreadStack() {
    looked = true;
    mapAndUse();
}

}  // namespace

void useAlternateSignalStack() noexcept {
    if (looked) return;
    looked = true;
    thread_local ThreadStack stack;
    stack.mapping = mapAndUse();
}

}  // namespace vx::process_end
