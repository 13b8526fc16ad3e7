#include <cstdlib>

#include "dispatch/Runtime.hpp"
#include "support/TestProgram.hpp"
#include "support/qt/QtTestApplication.hpp"

// The main of test programs with widgets: the one application (a QApplication serving the main run loop),
// made on the main thread before any test, on Qt's offscreen platform unless the environment names another.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vx::dispatch::initializeMainThread();
    vx::testing::qtApplication();
    return vx::test::runTestProgram(argc, argv);
}
