// Unpacking archives whose links chain, at three sizes each: the time per archive byte should
// stay flat as the archive grows (the "BigO" line reads N), as every link is resolved once.
// - dangling: links to deep names that are not there ("x/x/x/…", 2,000 parts each);
// - deep: links through one real folder 200 levels deep to a file at its bottom;
// - chains: chains of 40 links in a row, each link at the end of the longest chain the kernel
//   follows, and links to each chain's last link through a link to ".";
// - deep names: files each at the bottom of a chain of 1,500 folders of its own, unpacked, and
//   refused by a last link that leaves, so that all of it is taken back.
// Each archive but the refused ones is checked to unpack; the counter "archive_kib" gives its size.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/Unzip.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/files/ZipArchive.hpp"

namespace {

namespace fs = std::filesystem;
using vx::test::ZipMember;

std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += (i == 0 ? "" : "/") + part;
    return text;
}

std::vector<ZipMember> dangling(int links) {
    std::vector<ZipMember> members;
    for (int i = 0; i < links; ++i) {
        members.push_back(vx::test::linkMember("l" + std::to_string(i), repeated("x", 2000)));
    }
    return members;
}

std::vector<ZipMember> deep(int links) {
    const std::string folder = repeated("d", 200);
    std::vector<ZipMember> members{{folder + "/f", "bottom"}};
    for (int i = 0; i < links; ++i) {
        members.push_back(vx::test::linkMember("l" + std::to_string(i), folder + "/f"));
    }
    return members;
}

std::vector<ZipMember> chains(int count) {
    std::vector<ZipMember> members{{"f", "end"}, vx::test::linkMember("here", ".")};
    for (int c = 0; c < count; ++c) {
        const std::string name = "c" + std::to_string(c) + "-";
        members.push_back(vx::test::linkMember(name + "0", "f"));
        for (int i = 1; i < 40; ++i) {
            members.push_back(vx::test::linkMember(name + std::to_string(i), name + std::to_string(i - 1)));
        }
        members.push_back(vx::test::linkMember(name + "via", "here/" + name + "37"));
    }
    return members;
}

std::vector<ZipMember> deepNames(int files) {
    std::vector<ZipMember> members;
    for (int i = 0; i < files; ++i) {
        members.push_back({"t" + std::to_string(i) + "/" + repeated("d", 1500) + "/f", "bottom"});
    }
    return members;
}

std::vector<ZipMember> refusedDeepNames(int files) {
    std::vector<ZipMember> members = deepNames(files);
    members.push_back(vx::test::linkMember("out", "../x"));
    return members;
}

void unpack(benchmark::State& state, const std::function<std::vector<ZipMember>(int)>& shape, bool refused = false) {
    vx::test::TemporaryFolder folder;
    const fs::path archive = folder / "archive.zip";
    const std::string bytes = vx::test::zipArchive(shape(static_cast<int>(state.range(0))));
    vx::test::writeText(archive, bytes);
    int round = 0;
    for (auto _ : state) {
        const fs::path out = folder / ("out" + std::to_string(round++));
        if (refused) {
            try {
                vx::files::unzip(archive, out);
                state.SkipWithError("unpacked");
            } catch (const vx::files::ArchiveError&) {
            }
        } else {
            vx::files::unzip(archive, out);
        }
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetComplexityN(static_cast<benchmark::IterationCount>(bytes.size()));
    state.counters["archive_kib"] = static_cast<double>(bytes.size()) / 1024;
}

void BM_unzipDanglingLinks(benchmark::State& state) { unpack(state, dangling); }
void BM_unzipLinksThroughADeepFolder(benchmark::State& state) { unpack(state, deep); }
void BM_unzipLinkChains(benchmark::State& state) { unpack(state, chains); }
void BM_unzipDeepNames(benchmark::State& state) { unpack(state, deepNames); }
void BM_unzipRefusedDeepNames(benchmark::State& state) { unpack(state, refusedDeepNames, true); }

BENCHMARK(BM_unzipDanglingLinks)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_unzipLinksThroughADeepFolder)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_unzipLinkChains)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_unzipDeepNames)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_unzipRefusedDeepNames)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
