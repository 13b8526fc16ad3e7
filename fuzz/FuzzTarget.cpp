#include "FuzzTarget.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef VX_LIBFUZZER
#include <sanitizer/allocator_interface.h>
#else
#include "Replay.hpp"
#endif

namespace vx::fuzz {

namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void noteAllocation(std::size_t size) noexcept {
    if (!watching.load(std::memory_order_relaxed)) {
        return;
    }
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
}  // namespace

#ifdef VX_LIBFUZZER
namespace {
void mallocHook(const volatile void*, std::size_t size) { noteAllocation(size); }
void freeHook(const volatile void*) {}
}  // namespace

void watchAllocations() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
    (void)installed;
    largest = 0;
    watching = true;
}

void broken(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}
#else
void watchAllocations() {
    largest = 0;
    watching = true;
}

void broken(const std::string& what) { throw PropertyBroken(what); }

std::map<std::string, Body>& targets() {
    static std::map<std::string, Body> all;
    return all;
}

Registration::Registration(const char* name, Body body) { targets().emplace(name, body); }
#endif

std::size_t largestAllocation() {
    watching = false;
    return largest;
}

}  // namespace vx::fuzz

#ifndef VX_LIBFUZZER
// GCC cannot see that these operators of new and delete are one pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The replay sees allocations through the global operator new, replaced here together with every
// operator delete that frees what it returns (a sanitizer's own pairs would call the mix a mismatch).
void* operator new(std::size_t size) {
    vx::fuzz::noteAllocation(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    vx::fuzz::noteAllocation(size);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
