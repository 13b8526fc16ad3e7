#include <QCoreApplication>
#include <cstdlib>

#include "dispatch/Runtime.hpp"
#include "support/TestProgram.hpp"
#include "support/qt/QtTestApplication.hpp"

// The browser engine's own code frees some objects through a base without a virtual
// destructor; AddressSanitizer would stop the run there, in code that is not ours.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

// The web view tests' main: the browser engine wants contexts shared before the application
// exists; as root it runs only without its sandbox, and offscreen only without the GPU. The
// environment given here is the tests' own (ctest sets the same), never the library's.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    vx::dispatch::initializeMainThread();
    vx::testing::qtApplication();
    return vx::test::runTestProgram(argc, argv);
}
