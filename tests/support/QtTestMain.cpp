#include <QApplication>

#include <cstdlib>

#include "support/TestProgram.hpp"

// The main of test programs with widgets: one QApplication on the main thread, on Qt's offscreen platform
// unless the environment names another, so tests never need a display.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return vx::test::runTestProgram(argc, argv);
}
