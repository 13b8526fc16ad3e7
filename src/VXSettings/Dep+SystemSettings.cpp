/*
 * Builds the settings clients and maps each privacy policy to and from its raw string. liveValue
 * reads XDG_CURRENT_DESKTOP and passes it to live, which decides once whether GNOME is listed.
 * That flag and the launcher are captured by the screen-recording closure. Opening closures are
 * wrapped by onMainThread, so their bodies are queued on the main actor when called, while reset
 * runs its body on the main thread, either directly or by waiting on the main queue.
 */
#include "VXSettings/Dep+SystemSettings.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "Util/Extensions/Ext+MainActor.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"

namespace vx {

namespace {

// Splits on ':' and compares each entry exactly: "ubuntu:GNOME" names GNOME, while "GNOME-Classic"
// and "gnome" do not.
bool namesDesktop(std::string_view desktops, std::string_view name) {
    for (std::size_t start = 0;;) {
        const std::size_t end = desktops.find(':', start);
        if (desktops.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == name) {
            return true;
        }
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Wraps a body so that each call hands it to MainActor instead of running it in the caller.
std::function<void()> onMainThread(std::function<void()> body) {
    return [body = std::move(body)] { MainActor::runAsSoonAsPossible(body); };
}

}  // namespace

std::string_view SettingsDep::rawValue(Policy policy) {
    switch (policy) {
        case Policy::accessibility:
            return "Accessibility";
        case Policy::documentsFolder:
            return "SystemPolicyDocumentsFolder";
        case Policy::downloadsFolder:
            return "SystemPolicyDownloadsFolder";
        case Policy::screenCapture:
            return "ScreenCapture";
    }
    // Reached only for a value that is none of the four enumerators.
    return {};
}

std::optional<SettingsDep::Policy> SettingsDep::policyFromRawValue(std::string_view raw) {
    for (const Policy policy : allCases<Policy>()) {
        if (rawValue(policy) == raw) return policy;
    }
    return std::nullopt;
}

SettingsDep SettingsDep::live(std::shared_ptr<launcher::Launcher> launcher, std::optional<std::string> currentDesktops) {
    const bool gnome = currentDesktops && namesDesktop(*currentDesktops, "GNOME");
    return SettingsDep{
        .openExtensionsSystemSettings = onMainThread([] {}),
        .openPrivacySettings = onMainThread([] {}),
        .openScreenRecordingSettings = onMainThread([launcher = std::move(launcher), gnome] {
            if (!gnome) return;
            try {
                launcher->launch("gnome-control-center", {"applications"});
            } catch (const std::system_error&) {
                // The opening operations report nothing, as when a page cannot be shown.
            }
        }),
        .reset =
            [](Policy policy) {
                const auto body = [policy] {
                    throw std::system_error(std::make_error_code(std::errc::not_supported),
                                            "cannot reset the privacy permission \"" + std::string(rawValue(policy)) +
                                                "\" on this system");
                };
                // On the main thread the body runs directly, since waiting synchronously on the
                // main queue from the main thread would never return.
                if (dispatch::isMainThread()) return body();
                dispatch::DispatchQueue::main().sync(body);
            },
    };
}

SettingsDep SettingsDep::liveValue() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    return live(launcher::live(), desktops ? std::optional<std::string>(desktops) : std::nullopt);
}

// Previews use whatever the dependency system gives as the live value.
SettingsDep SettingsDep::previewValue() { return deps::liveValue<SettingsDep>(); }

SettingsDep SettingsDep::testValue() {
    return SettingsDep{
        .openExtensionsSystemSettings = [] {},
        .openPrivacySettings = [] {},
        .openScreenRecordingSettings = [] {},
        .reset = [](Policy) {},
    };
}

}  // namespace vx
