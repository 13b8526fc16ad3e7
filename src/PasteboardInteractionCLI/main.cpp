#include <signal.h>

#include "PasteboardInteractionCLI/Poll.hpp"
#include "dispatch/Runtime.hpp"

int main(int argc, char** argv) {
    // Before any thread exists, so that no thread can take SIGTERM's default action; run reads it
    // through a signal source.
    vx::dispatch::blockSignalsForProcess({SIGTERM});
    vx::dispatch::initializeMainThread();
    return vx::Poll::main(argc, argv);
}
