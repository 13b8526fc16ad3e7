// Hosts a precompiled header that libraries, test programs and benchmarks reuse (cmake/VX.cmake).
