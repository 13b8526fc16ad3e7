// Replays the checked-in corpus through the harnesses, so that an input that once broke a parser keeps
// being tried by every test run, with the project's own compiler and, in the sanitizer presets, its sanitizers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Replay.hpp"

namespace vx::fuzz {
namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST(FuzzCorpus, EveryFolderHasItsHarness) {
    for (const auto& folder : std::filesystem::directory_iterator(VX_FUZZ_CORPUS)) {
        EXPECT_TRUE(targets().contains(folder.path().filename().string())) << folder.path();
    }
}

TEST(FuzzCorpus, EveryInputKeepsItsHarnessProperties) {
    // VX_FUZZ_TARGET=<name> replays one harness only.
    const char* only = std::getenv("VX_FUZZ_TARGET");
    for (const auto& [name, body] : targets()) {
        if (only != nullptr && *only != '\0' && name != only) {
            continue;
        }
        const std::filesystem::path folder = std::filesystem::path(VX_FUZZ_CORPUS) / name;
        std::size_t inputs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::vector<std::uint8_t> input = readFile(entry.path());
            ++inputs;
            try {
                body(input);
            } catch (const PropertyBroken& broken) {
                ADD_FAILURE() << name << " / " << entry.path().filename().string() << ": " << broken.what();
            } catch (const std::exception& escaped) {
                ADD_FAILURE() << name << " / " << entry.path().filename().string()
                              << ": exception escaped the parser: " << escaped.what();
            }
        }
        EXPECT_GT(inputs, 0u) << name << " has no seeds";
    }
}

}  // namespace
}  // namespace vx::fuzz
