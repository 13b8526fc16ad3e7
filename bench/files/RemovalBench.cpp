// Removing a folder chain 2,500, 5,000 and 10,000 levels deep, deeper than any path can name:
// the time per level should stay flat as the chain grows (the "BigO" line reads N), as each level
// costs the length of its own name, however deep it lies. The chain is made again, untimed,
// through descriptors before each removal.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "files/FileSystem.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace {

namespace fs = std::filesystem;

void makeChain(const fs::path& top, int levels) {
    fs::create_directory(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int next = ::mkdirat(fd, "d", 0700) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        throw std::runtime_error("cannot make the chain");
    }
    ::close(fd);
}

void BM_removeItemDeepChain(benchmark::State& state) {
    vx::test::TemporaryFolder folder;
    const fs::path top = folder / "chain";
    const int levels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        makeChain(top, levels);
        state.ResumeTiming();
        vx::files::removeItem(top);
    }
    state.SetComplexityN(levels);
}

BENCHMARK(BM_removeItemDeepChain)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
