#pragma once

namespace vx::test {

// The body of every test program's main: the main run loop for this thread, test values for every key, every
// reported issue a failure, then the tests.
int runTestProgram(int argc, char** argv);

}  // namespace vx::test
