#pragma once

#include <string_view>

#include "logging/Metadata.hpp"

namespace vx {

// The category of reducer change records, and part of the label of their queue.
inline constexpr std::string_view reducerCategoryWord = "SMA";

// {"category": category}
logging::Metadata categoryMetadata(std::string_view category);

// One ready-made category dictionary per area of the application, so that every area
// spells its category the same way. Each is built once, at its first use.
struct LogMetadata {
    static const logging::Metadata& smAppService();
    static const logging::Metadata& tracking();
    static const logging::Metadata& reducerLog();
    static const logging::Metadata& pasteboardObserver();
    static const logging::Metadata& javaScriptTranslatorBridge();
    static const logging::Metadata& translatorBridge();  // the same category as javaScriptTranslatorBridge
    static const logging::Metadata& javaScriptPennikBridge();
    static const logging::Metadata& appCoordinator();
    static const logging::Metadata& documentDownloadQueue();
    static const logging::Metadata& documentStore();
    static const logging::Metadata& pasteboardSystem();
    static const logging::Metadata& documentQuotaSystem();
    static const logging::Metadata& translator();
    static const logging::Metadata& pennik();
    static const logging::Metadata& view();
    static const logging::Metadata& appUpdater();
    static const logging::Metadata& accessibility();
    static const logging::Metadata& loginSSO();
    static const logging::Metadata& loginSystem();
    static const logging::Metadata& loginFacade();
    static const logging::Metadata& cookieSynchronizer();
    static const logging::Metadata& accountLegacySystem();
    static const logging::Metadata& accountSSOSystem();
    static const logging::Metadata& shortcutSettings();
    static const logging::Metadata& pdfSystem();
    static const logging::Metadata& doubleStrokeSystem();
};

}  // namespace vx
