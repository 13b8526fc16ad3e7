/*
 * Helpers shared by the asset tests: colour arithmetic for contrast checks, running and copying
 * the catalogue's probe, writing bundle folders, and starting pieces of work together. runProbe
 * launches the probe through bash in a chosen folder, reads all of its combined output, then
 * decodes how it ended. runTogether puts each piece behind a start barrier and hands the pieces to
 * runWithin with a sixty-second limit.
 */
#include "AssetsTestSupport.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx::test {

QColor composited(const QColor& top, const QColor& under) {
    const double alpha = top.alphaF();
    // Each channel is an alpha blend rounded to nearest: red 200 at alpha 0.5 over red 100 gives
    // lround(150.0) = 150. The result is built from three channels, so it is opaque.
    auto mix = [alpha](int over, int below) { return static_cast<int>(std::lround(over * alpha + below * (1 - alpha))); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

namespace {

double luminance(const QColor& color) {
    auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black against white gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1, in either
    // argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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
        // Without a status both fields keep their defaults. A death by any signal other than
        // SIGABRT leaves aborted false and exitStatus -1.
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
        // Each wrapper counts itself in and spins until all work.size() wrappers have arrived, so
        // no item runs before every wrapper has started.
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
