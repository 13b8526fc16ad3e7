// The file-manager client's createChecksum of a 256 MiB file in the page cache, against a plain
// loop of the same 1 MiB reads into OpenSSL's MD5 in the same program: at most 1.05 times the
// loop. The counters give how far the resident set grew during one checksum of a 16 MiB and of a
// 256 MiB file: "touched_*" counts the pages first touched (exact), "peak_growth_*" the kernel's
// peak resident size (rough). The two files should give equal figures within 64 KiB, as the
// checksum holds one chunk whatever the file's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VXDependencies/Dep+FileManager.hpp"
#include "dependencies/DefaultValues.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t chunk = 1 << 20;

// A file of `mebibytes` random MiB in the temporary folder, written (and so cached) once,
// removed at exit.
const fs::path& sampleFile(std::size_t mebibytes) {
    static std::vector<std::unique_ptr<fs::path>> made;
    for (const auto& path : made) {
        if (fs::file_size(*path) == mebibytes * chunk) return *path;
    }
    auto path = std::make_unique<fs::path>(fs::temp_directory_path() /
                                           ("vx-checksum-bench-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(mebibytes)));
    std::ofstream out(*path, std::ios::binary);
    std::mt19937_64 random(mebibytes);
    std::vector<std::uint64_t> block(chunk / sizeof(std::uint64_t));
    for (std::size_t i = 0; i < mebibytes; ++i) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
    }
    out.close();
    static const bool cleanup = (std::atexit([] {
                                     for (const auto& p : made) fs::remove(*p);
                                 }),
                                 true);
    (void)cleanup;
    made.push_back(std::move(path));
    return *made.back();
}

vx::URL urlOf(const fs::path& path) { return vx::URL::fileURLWithPath(path.string(), false); }

std::string plainLoop(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::vector<unsigned char> buffer(chunk);
    for (ssize_t n; (n = ::read(fd, buffer.data(), chunk)) > 0;) {
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, value, &length);
    EVP_MD_CTX_free(context);
    ::close(fd);
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02hhx", value[i]);
        text += pair;
    }
    return text;
}

void BM_CreateChecksum256MiB(benchmark::State& state) {
    const auto client = vx::deps::liveValue<vx::FileManager::Dependency>();
    const vx::URL url = urlOf(sampleFile(256));
    for (auto _ : state) benchmark::DoNotOptimize(client.createChecksum(url));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256 * chunk);
}

void BM_PlainLoop256MiB(benchmark::State& state) {
    const fs::path& path = sampleFile(256);
    for (auto _ : state) benchmark::DoNotOptimize(plainLoop(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256 * chunk);
}

// The value of one "Vm..." line of /proc/self/status, in KiB.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

struct Growth {
    long peakKiB;       // the kernel's peak resident size, after minus before
    long touchedPages;  // pages made resident by first touch (minor faults), counted exactly
};

// How far the resident set grows during one checksum of `file`, in a child process of its own;
// `warmUp` is checksummed first, so first-use setup does not count.
Growth growthDuring(const vx::URL& file, const vx::URL& warmUp) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {-1, -1};
    const pid_t child = ::fork();
    if (child == 0) {
        // Large blocks always mapped afresh and returned on release, so every checksum's own
        // buffer shows, and free memory inherited from the parent is given back, not reused unseen.
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        const auto client = vx::deps::liveValue<vx::FileManager::Dependency>();
        client.createChecksum(warmUp);
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again at the current size
        const long before = statusKiB("VmHWM");
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const long faultsBefore = usage.ru_minflt;
        client.createChecksum(file);
        ::getrusage(RUSAGE_SELF, &usage);
        const Growth growth{statusKiB("VmHWM") - before, usage.ru_minflt - faultsBefore};
        [[maybe_unused]] auto written = ::write(pipe[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipe[1]);
    Growth growth{-1, -1};
    if (::read(pipe[0], &growth, sizeof growth) != sizeof growth) growth = {-1, -1};
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return growth;
}

// The kernel sums its per-CPU counts of resident pages only roughly (an error of some hundred
// KiB), so the peak is the median of several runs; the touched pages are exact.
void measureGrowth(benchmark::State& state, std::size_t mebibytes) {
    const vx::URL file = urlOf(sampleFile(mebibytes)), warmUp = urlOf(sampleFile(1));
    std::vector<long> peaks;
    long touched = -1;
    for (int i = 0; i < 9; ++i) {
        const Growth growth = growthDuring(file, warmUp);
        peaks.push_back(growth.peakKiB);
        touched = std::max(touched, growth.touchedPages);
    }
    std::sort(peaks.begin(), peaks.end());
    const std::string size = std::to_string(mebibytes) + "MiB";
    state.counters["peak_growth_" + size] = static_cast<double>(peaks[peaks.size() / 2]) * 1024;
    state.counters["touched_" + size] = static_cast<double>(touched * ::sysconf(_SC_PAGESIZE));
}

void BM_ResidentGrowth(benchmark::State& state) {
    for (auto _ : state) {
        measureGrowth(state, 16);
        measureGrowth(state, 256);
    }
}

BENCHMARK(BM_CreateChecksum256MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop256MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
