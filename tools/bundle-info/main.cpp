/*
 * Prints facts about the main bundle as one line of JSON on standard output: its path, its
 * identifier (JSON null when there is none), its name and display name, and the app's version and
 * machine strings. Any command-line argument gets a usage line on standard error and a non-zero
 * exit.
 */
#include <iostream>

#include <nlohmann/json.hpp>

#include "Util/Extensions/AppVersion.hpp"
#include "Util/Extensions/Ext+Bundle.hpp"
#include "bundle/Bundle.hpp"

int main(int argc, char**) {
    if (argc != 1) {
        std::cerr << "usage: bundle-info\n";
        return 64;
    }
    const vx::Bundle& bundle = vx::Bundle::main();
    nlohmann::json out = {
        {"bundlePath", bundle.bundlePath().string()},
        {"identifier", bundle.bundleIdentifier() ? nlohmann::json(*bundle.bundleIdentifier()) : nlohmann::json()},
        {"name", vx::name(bundle)},
        {"displayName", vx::displayName(bundle)},
        {"shortVersion", vx::AppVersion::shortVersion()},
        {"buildNumber", vx::AppVersion::buildNumber()},
        {"fullVersion", vx::AppVersion::fullVersion()},
        {"machine", vx::AppVersion::machine()},
    };
    // dump() without an indent argument writes compact JSON, so the whole object is one line.
    std::cout << out.dump() << std::endl;
    return 0;
}
