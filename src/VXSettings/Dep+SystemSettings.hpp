#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Util/Extensions/CaseIterable.hpp"
#include "Util/Extensions/RawRepresentable.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "launcher/Launcher.hpp"

namespace vx {

// The places in the desktop's settings that the application sends the user to, and giving
// back a privacy permission. Its own dependency key. Every closure runs on the main thread:
// the opening ones called elsewhere are queued there, `reset` waits for it.
struct SettingsDep {
    // The privacy services whose permission can be reset.
    enum class Policy { accessibility, documentsFolder, downloadsFolder, screenCapture };

    static std::string_view rawValue(Policy policy);
    // The policy whose raw value is exactly `raw` (case-sensitive), else none.
    static std::optional<Policy> policyFromRawValue(std::string_view raw);

    std::function<void()> openExtensionsSystemSettings;
    std::function<void()> openPrivacySettings;
    std::function<void()> openScreenRecordingSettings;
    std::function<void(Policy)> reset;

    // The live client for the desktops named in `currentDesktops` (XDG_CURRENT_DESKTOP's
    // value, a colon-separated list; none when unset). Only GNOME has a page for what is
    // asked: `openScreenRecordingSettings` starts `gnome-control-center applications` (its
    // per-application permissions) through `launcher` when an entry is exactly "GNOME". The
    // extensions and privacy pages exist on no desktop, so those two do nothing. No desktop
    // lets one application's permission be reset from outside: `reset` throws
    // std::system_error with errc::not_supported, naming the service, and starts nothing.
    // Nothing is reported when the settings program cannot be started.
    static SettingsDep live(std::shared_ptr<launcher::Launcher> launcher, std::optional<std::string> currentDesktops);

    static SettingsDep liveValue();
    static SettingsDep previewValue();
    // Four closures that do nothing; `reset` never throws.
    static SettingsDep testValue();
};

inline constexpr deps::DependencyProperty<SettingsDep> systemSettings{};

template <>
struct CaseIterableTraits<SettingsDep::Policy> {
    static std::vector<SettingsDep::Policy> allCases() {
        using P = SettingsDep::Policy;
        return {P::accessibility, P::documentsFolder, P::downloadsFolder, P::screenCapture};
    }
};

template <>
struct RawValueTraits<SettingsDep::Policy> {
    using RawValue = std::string;
    static std::string rawValue(const SettingsDep::Policy& policy) { return std::string(SettingsDep::rawValue(policy)); }
    static std::optional<SettingsDep::Policy> fromRawValue(const std::string& raw) {
        return SettingsDep::policyFromRawValue(raw);
    }
};

}  // namespace vx

// Hashed by raw value, as it is compared.
template <>
struct std::hash<vx::SettingsDep::Policy> {
    std::size_t operator()(vx::SettingsDep::Policy policy) const noexcept {
        return std::hash<std::string_view>{}(vx::SettingsDep::rawValue(policy));
    }
};
