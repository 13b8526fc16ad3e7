#include "AssetsTestSupport.hpp"

#include <sys/wait.h>

#include <atomic>
#include <chrono>

#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx::test {

ProbeRun runProbe(const std::filesystem::path& program, const std::string& mode,
                  const std::filesystem::path& workingFolder, const std::optional<std::string>& argv0) {
    // bash's exec -a sets argv[0] to any text, as a caller of the program could.
    ChildProcess child({"/bin/bash", "-c", "cd \"$1\" && exec -a \"$2\" \"$3\" \"$4\"", "probe", workingFolder.string(),
                        argv0.value_or(program.string()), program.string(), mode},
                       {}, ChildProcess::StandardError::withStandardOutput);
    ProbeRun run;
    while (std::optional<std::string> line = child.readLine()) {
        run.lines.push_back(*line);
    }
    std::optional<int> status = child.wait();
    if (status) {
        run.aborted = WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT;
        run.exitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    return run;
}

std::filesystem::path installProbe(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(VX_ASSETS_PROBE, path);
    return path;
}

void makeBundle(const std::filesystem::path& path, const std::optional<std::string>& info,
                const std::optional<std::string>& colors) {
    std::filesystem::create_directories(path);
    if (info) {
        writeText(path / "Info.json", *info);
    }
    if (colors) {
        writeText(path / "Colors.json", *colors);
    }
}

void runTogether(const std::vector<std::function<void()>>& work) {
    std::atomic<std::size_t> ready{0};
    std::vector<std::function<void()>> released;
    for (const std::function<void()>& item : work) {
        released.push_back([&ready, &item, count = work.size()] {
            ready.fetch_add(1);
            while (ready.load() < count) {
            }
            item();
        });
    }
    runWithin(std::chrono::seconds(60), released);
}

}  // namespace vx::test
