#pragma once

#include <functional>
#include <memory>

#include "dependencies/DependencyProperty.hpp"
#include "launcher/Launcher.hpp"
#include "url/URL.hpp"

namespace vx {

// The desktop's workspace; only the scope of its dependency client here.
struct NSWorkspace {
    // Opens URLs with the desktop. Its own dependency key; `open` runs on the main thread
    // (called elsewhere, it is queued there).
    struct Dependency {
        std::function<void(const URL&)> open;

        // Hands a URL the desktop application opens to xdg-open, started through `launcher` with
        // the URL as its one argument: http and https as they are, mailto as it is when its
        // header fields are only addresses, subject, body and in-reply-to (mail clients attach
        // the files an "attach" or "attachment" field names), and a file URL of an existing
        // document or folder as a file URL rebuilt from the resolved path that was checked, so
        // what the desktop opens is what was checked. Drops every other URL: other schemes,
        // other mail URLs, file URLs with a query, a fragment, a control character or a backslash, and
        // every file the desktop would answer by starting a program (a ".desktop" file, an
        // executable, a file whose MIME type by name or content, as the shared MIME database or
        // libmagic reads it, is one desktops run, filetypes::isRunByDesktops).
        // Nothing is waited for and nothing is reported: neither a dropped URL nor a failed start.
        static Dependency live(std::shared_ptr<launcher::Launcher> launcher);

        static Dependency liveValue();
        static Dependency previewValue();
        // `open` does nothing.
        static Dependency testValue();
    };
};

inline constexpr deps::DependencyProperty<NSWorkspace::Dependency> workspace{};

}  // namespace vx
