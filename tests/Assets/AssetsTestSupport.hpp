#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

namespace vx::test {

// `top` laid over the opaque `under` by its alpha: the colour a reader sees.
QColor composited(const QColor& top, const QColor& under);
// The contrast ratio of two opaque colours by their relative luminance (sRGB), from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// What a run of the catalogue's probe gave: its output lines (stderr with them) and how it ended.
struct ProbeRun {
    std::vector<std::string> lines;
    bool aborted = false;
    int exitStatus = -1;
};

// Runs `program` with `argv0` as its argv[0] and `mode` as its argument, from `workingFolder`.
ProbeRun runProbe(const std::filesystem::path& program, const std::string& mode,
                  const std::filesystem::path& workingFolder, const std::optional<std::string>& argv0 = std::nullopt);

// Copies the probe to `path`, making its folders.
std::filesystem::path installProbe(const std::filesystem::path& path);

// A bundle folder at `path` with this Info.json text (none: no Info.json) and, when given, Colors.json.
void makeBundle(const std::filesystem::path& path, const std::optional<std::string>& info,
                const std::optional<std::string>& colors = std::nullopt);

// Runs each piece of `work` on its own thread, all released at the same moment, under a deadlock watchdog.
void runTogether(const std::vector<std::function<void()>>& work);

inline const char* const validInfo = R"({"formatVersion": 1, "name": "App_Assets", "developmentLanguage": "en"})";

}  // namespace vx::test
