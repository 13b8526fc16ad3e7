// The smallest application on the Vorta libraries: the main thread, the logging, a setting, a text.
//   vorta-consumer                          prints a setting and a catalogue text, logs "started"
//   vorta-consumer report                   also logs an error, which the crash reporter keeps as a report
//   vorta-consumer languages                the text-recognition languages installed
//   vorta-consumer unzip ARCHIVE FOLDER     unpacks an archive safely (nothing is left when it is refused)
#include <iostream>
#include <string>

#include "Assets/Strings.hpp"
#include "VortaLogging/VortaLog.hpp"
#include "VortaLogging/VortaLogger.hpp"
#include "crash_report/CrashReporter.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dispatch/Runtime.hpp"
#include "files/Unzip.hpp"
#include "text_recognition/TesseractTextRecognitionRequest.hpp"

int main(int argc, char** argv) {
    vx::dispatch::initializeMainThread();
    // Records go to the crash reporter, which keeps its reports in its outbox folder, and, when one
    // listens, to the log viewer (log-viewer).
    vx::crash_report::CrashReporter::startWithOutbox();
    vx::bootstrapLogging(/*remoteViewerEnabled=*/true);
    vx::VortaLogger logger("consumer");
    const std::string command = argc > 1 ? argv[1] : "";

    try {
        if (command == "languages") {
            for (const std::string& language : vx::TesseractTextRecognitionRequest().supportedRecognitionLanguages()) {
                std::cout << language << "\n";
            }
            return 0;
        }
        if (command == "unzip" && argc == 4) {
            vx::files::unzip(argv[2], argv[3]);
            std::cout << "unpacked into " << argv[3] << "\n";
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << "vorta-consumer: " << error.what() << "\n";
        return 1;
    }
    if (!command.empty() && command != "report") {
        std::cerr << "usage: vorta-consumer [report | languages | unzip ARCHIVE FOLDER]\n";
        return 64;
    }

    logger.info("started");
    if (command == "report") {
        logger.error("an example error, kept as a crash report");
    }
    auto settings = vx::defaults::FileUserDefaults::open("group.com.morvane.Vorta");
    const auto value = settings->object("ExampleKey");
    const std::string* text = value ? value->ifString() : nullptr;
    std::cout << "ExampleKey: " << (text ? *text : std::string("(not set)")) << "\n";
    std::cout << "done button: " << vx::Strings::done() << "\n";
    return 0;
}
