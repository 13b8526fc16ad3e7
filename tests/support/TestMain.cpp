/*
 * Main of test programs without widgets, handing everything to runTestProgram.
 */
#include "support/TestProgram.hpp"

int main(int argc, char** argv) { return vx::test::runTestProgram(argc, argv); }
