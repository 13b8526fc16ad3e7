// Hosts the precompiled standard headers that every library and benchmark reuses (cmake/VX.cmake).
