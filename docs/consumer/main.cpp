// The smallest application on the Vorta libraries: the main thread, the logging, a setting, a text.
#include <iostream>

#include "Assets/Strings.hpp"
#include "VortaLogging/VortaLog.hpp"
#include "VortaLogging/VortaLogger.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dispatch/Runtime.hpp"

int main() {
    vx::dispatch::initializeMainThread();
    // Records go to the crash reporter and, when one listens, to the log viewer (log-viewer).
    vx::bootstrapLogging(/*remoteViewerEnabled=*/true);
    vx::VortaLogger logger("consumer");
    logger.info("started");

    auto settings = vx::defaults::FileUserDefaults::open("group.com.morvane.Vorta");
    const auto value = settings->object("ExampleKey");
    const std::string* text = value ? value->ifString() : nullptr;
    std::cout << "ExampleKey: " << (text ? *text : std::string("(not set)")) << "\n";

    std::cout << "done button: " << vx::Strings::done() << "\n";
    return 0;
}
