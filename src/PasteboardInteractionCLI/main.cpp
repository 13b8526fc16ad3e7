#include <signal.h>

#include "PasteboardInteractionCLI/Poll.hpp"
#include "dispatch/Runtime.hpp"

namespace {

// SIGTERM must never end the helper by its default action, even in its first moments: the loader
// and the constructors of a large program take a few milliseconds before main. This runs before
// any constructor of ours or of a library; run then reads the signal through a signal source.
// A launcher that blocks SIGTERM before exec closes the remaining gap, as the mask is inherited.
void blockSigtermAtEntry(int, char**, char**) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const blockSigtermEntry)(int, char**, char**) =
    &blockSigtermAtEntry;

}  // namespace

int main(int argc, char** argv) {
    // Blocked at entry already; kept so that main states what every later thread relies on.
    vx::dispatch::blockSignalsForProcess({SIGTERM});
    vx::dispatch::initializeMainThread();
    return vx::Poll::main(argc, argv);
}
