#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assets/AppearanceColor.hpp"
#include "Assets/Colors.hpp"
#include "Assets/resource_bundle_accessor.hpp"

namespace {

nlohmann::json channels(vx::Rgba rgba) { return {rgba.red, rgba.green, rgba.blue, rgba.alpha}; }

// bundle: the bundle found and how many searches ran.
nlohmann::json bundle() {
    return {{"bundle", vx::resourceBundle().bundlePath().string()}, {"searches", vx::resourceBundleSearchCount()}};
}

// constant: searches after making a constant, then after loading its first colour.
nlohmann::json constant() {
    vx::ColorAsset& asset = vx::Colors::legacyModalOuterBackground();
    std::size_t afterConstant = vx::resourceBundleSearchCount();
    vx::Color color = asset.color();
    return {{"name", asset.name()},
            {"afterConstant", afterConstant},
            {"afterColor", vx::resourceBundleSearchCount()},
            {"light", channels(color.light)},
            {"dark", channels(color.dark)}};
}

// threads: eight threads that need the bundle at once.
nlohmann::json threads() {
    std::vector<const vx::Bundle*> seen(8);
    std::vector<std::thread> workers;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        workers.emplace_back([&seen, index] { seen[index] = &vx::resourceBundle(); });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    bool same = true;
    for (const vx::Bundle* bundle : seen) {
        same = same && bundle == seen.front();
    }
    return {{"searches", vx::resourceBundleSearchCount()}, {"same", same}};
}

// language: the localisation chosen for the wanted languages of the environment.
nlohmann::json language() { return {{"language", vx::resourceBundle().preferredLocalization()}}; }

// color: the SwiftUI and AppKit forms of LegacyModalOuterBackground; with "legacy", then its cached AppKit form.
nlohmann::json color(bool legacy) {
    vx::ColorAsset& asset = vx::Colors::legacyModalOuterBackground();
    nlohmann::json out = {{"fromAsset", vx::AppearanceColor::fromAsset(asset) != nullptr},
                          {"light", channels(asset.color().light)},
                          {"dark", channels(asset.color().dark)}};
    if (legacy) {
        std::cout << out.dump() << std::endl;
        out = {{"legacy", asset.legacyColor()->light().name(QColor::HexArgb).toStdString()}};
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 2 ? argv[1] : "";
    nlohmann::json out;
    if (std::strcmp(mode, "bundle") == 0) {
        out = bundle();
    } else if (std::strcmp(mode, "constant") == 0) {
        out = constant();
    } else if (std::strcmp(mode, "threads") == 0) {
        out = threads();
    } else if (std::strcmp(mode, "language") == 0) {
        out = language();
    } else if (std::strcmp(mode, "color") == 0 || std::strcmp(mode, "legacy") == 0) {
        out = color(std::strcmp(mode, "legacy") == 0);
    } else {
        std::cerr << "usage: assets-probe bundle|constant|threads|language|color|legacy\n";
        return 64;
    }
    std::cout << out.dump() << std::endl;
    return 0;
}
