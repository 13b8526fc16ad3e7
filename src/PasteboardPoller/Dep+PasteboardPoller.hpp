#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "PasteboardInteraction/PasteboardProtocol.hpp"
#include "Util/Combine/ReadOnlySubject.hpp"
#include "Util/Extensions/WorkspaceProtocol.hpp"
#include "combine/AnyScheduler.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "x11/Display.hpp"

namespace vx {

// Watches the general pasteboard inside the desktop application, without the helper: the plain
// text of the latest copy made outside the blocked applications, and the pasteboard's change
// count, both polled every 0.1 s. Its own dependency key. The helper never links this client:
// it reads the stored blocked list, and with it the user-defaults store.
struct PasteboardPoller {
    // The latest plain text copied while the frontmost application was allowed; none at first.
    ReadOnlySubject<std::optional<std::string>> pasteboardString;
    // The change count last seen; 0 at first.
    ReadOnlySubject<std::int64_t> changeCount;

    // Starts polling `pasteboard` on `scheduler`, one tick every 0.1 s from one interval after
    // the call, for the rest of the process's life. A tick reads the stored blocked list and the
    // frontmost application of `workspace` first, then the count; only a count that differs from
    // the last one is reported, and its text only when the frontmost application is allowed and
    // the copy is not marked concealed (types that cannot be read count as marked). A null
    // pasteboard never changes; a null workspace has no frontmost application.
    static PasteboardPoller make(std::shared_ptr<PasteboardProtocol> pasteboard,
                                 std::shared_ptr<WorkspaceProtocol> workspace, combine::AnyScheduler scheduler);

    // make() on the X11 pasteboard and workspace of `displayName` (empty means $DISPLAY). This
    // client runs inside the desktop application, which a missing or lost display must not end:
    // the first failure of either is one line on stderr, and from then on nothing changes.
    static PasteboardPoller onX11Display(const std::string& displayName, combine::AnyScheduler scheduler);

    // Writes the first failure it is told as one line on stderr and returns; later ones are
    // dropped. onX11Display() hands one of these to both of its X11 forms.
    static x11::DisplayFailureHandler oneLineDisplayFailureHandler();

    // onX11Display() on $DISPLAY and the main queue, built once per process.
    static PasteboardPoller liveValue();
    // The live instance itself.
    static PasteboardPoller previewValue();
    // Built once per process: none and 0, for ever.
    static PasteboardPoller testValue();
};

inline constexpr deps::DependencyProperty<PasteboardPoller> pasteboardPoller{};

}  // namespace vx
