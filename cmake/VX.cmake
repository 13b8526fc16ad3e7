# Small helpers that keep each module's CMakeLists.txt to a few lines.

set(VX_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# Precompiled headers. Parsing the standard headers costs a few seconds of every translation unit, and
# GoogleTest's a few more of every test file, three times over in CI (default, tsan, asan). They are
# compiled once per build folder, on vx_pch (libraries, benchmarks) and vx_test_pch (tests, with
# GoogleTest), and every target made by the functions below reuses them. Keep to stable standard and
# third-party headers that nearly every file includes anyway: a project header here would rebuild
# everything whenever it changes, and every name here takes part in every file's overload resolution
# (<filesystem> would bring std::quoted, which argument-dependent lookup then prefers to a quoted() of
# our own). A target given a precompiled header of its own (target_precompile_headers) keeps it.
set(VX_PCH_HEADERS
  <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <concepts> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <exception> <functional> <limits>
  <map> <memory> <mutex> <optional> <set> <span> <stdexcept> <string> <string_view> <system_error>
  <thread> <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector>)
# ccache caches the compiles that use them only when told to be this sloppy.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# vx_precompiled_headers(<host> HEADERS <headers...> [DEPS <targets...>])
# Makes <host>, whose precompiled header the targets of the functions below reuse, and <host>_pic, its
# twin for code compiled with -fPIC: a precompiled header serves only code compiled as position-
# independent as itself, and Qt asks for -fPIC. DEPS bring the definitions the headers depend on.
function(vx_precompiled_headers host)
  cmake_parse_arguments(A "" "" "HEADERS;DEPS" ${ARGN})
  foreach(target ${host} ${host}_pic)
    add_library(${target} STATIC ${CMAKE_SOURCE_DIR}/cmake/Precompiled.cpp)
    target_compile_options(${target} PRIVATE ${VX_WARNINGS})
    target_link_libraries(${target} PRIVATE ${A_DEPS})
    target_precompile_headers(${target} PRIVATE ${A_HEADERS})
  endforeach()
  target_compile_options(${host}_pic PRIVATE -fPIC)
endfunction()
vx_precompiled_headers(vx_pch HEADERS ${VX_PCH_HEADERS})

# Whether <target> is compiled with -fPIC: a library in its link closure asks for it. Qt's imported
# targets are seen only in the folders that find Qt, so they are known by name.
function(vx_compiles_pic target out)
  set(seen ${target})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    get_target_property(pic ${t} INTERFACE_POSITION_INDEPENDENT_CODE)
    get_target_property(options ${t} INTERFACE_COMPILE_OPTIONS)
    if(pic OR "-fPIC" IN_LIST options)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${t} IMPORTED)
    set(links)
    if(NOT imported)
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS links interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^Qt[0-9]*::")
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
      if(TARGET "${item}" AND NOT item IN_LIST seen)
        list(APPEND seen ${item})
        list(APPEND queue ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Runs once every target exists (its links are known only then): <target> reuses <host>'s
# precompiled header, or its twin's.
function(vx_pick_pch target host)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  if(own)
    return()
  endif()
  vx_compiles_pic(${target} pic)
  if(pic)
    set(host ${host}_pic)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

function(vx_reuse_pch target host)
  # A deferred call reads variables when it runs: the names go in as text.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL vx_pick_pch [[${target}]] [[${host}]])")
endfunction()

# Runs once every target exists: the executables below <dir> that Qt does not make position-independent
# are linked at a fixed address (-no-pie). The loader relocates a position-independent one at every start,
# over a million relocations for a sanitized tool (a third of its start-up), and the tests start such
# programs thousands of times. Qt asks for position-independent code, so programs with widgets stay so.
function(vx_link_at_fixed_addresses dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      vx_compiles_pic(${target} pic)
      if(NOT pic)
        target_link_options(${target} PRIVATE -no-pie)
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    vx_link_at_fixed_addresses(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vx_link_at_fixed_addresses ${CMAKE_SOURCE_DIR})

# Unity builds of test programs. Test files of one folder instantiate the same templates (the combine
# layer's subjects and outlets, the recorders, shared_ptr control blocks of them), and each file
# generates its own copy. vx_unity_group compiles the files it names as one translation unit, which
# generates them, and parses the headers, once per group. Groups are listed by hand, because the files of
# a group share one scope: files that define the same name at namespace scope (anonymous namespaces
# included) must be in different groups, and a file with a `using namespace` or a macro must come last
# in its group (groups keep the folder's order, by name). A file in no group is compiled on its own, as
# is every file with -DVX_UNITY_BUILD=OFF (quicker when editing one file of a large program).
option(VX_UNITY_BUILD "Compile the test files that vx_unity_group names in groups" ON)

# vx_unity_group(<target> <files...>): the files of <target>, in the current folder, as one unit.
function(vx_unity_group target)
  if(NOT VX_UNITY_BUILD)
    return()
  endif()
  get_target_property(count ${target} VX_UNITY_GROUP_COUNT)
  if(NOT count)
    set(count 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # Types of one file used in templates of a header of another are no ODR risk here: it is one unit.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  math(EXPR count "${count} + 1")
  set_target_properties(${target} PROPERTIES VX_UNITY_GROUP_COUNT ${count})
  set_source_files_properties(${ARGN} PROPERTIES UNITY_GROUP ${target}_${count})
endfunction()

# Adds every folder below ROOT that has its own CMakeLists.txt, except
# tests/support, which the top level adds itself.
function(vx_add_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list IN LISTS lists)
    get_filename_component(dir ${list} DIRECTORY)
    if(NOT dir STREQUAL "tests/support")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Headers are included by their path below platform/ or src/ ("dispatch/Runtime.hpp",
# "Assets/Colors.hpp"), in the build tree and, from one folder, once installed.
include(GNUInstallDirs)
set(VX_INCLUDE_DIRECTORIES $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/platform> $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vorta>)

# vx_library(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [SOURCES <files...>])
# Without SOURCES, every .cpp in the current folder is compiled; a folder with
# no .cpp becomes an interface library.
function(vx_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${VX_INCLUDE_DIRECTORIES})
    target_compile_options(${name} PRIVATE ${VX_WARNINGS})
    vx_reuse_pch(${name} vx_pch)
    target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VX_INCLUDE_DIRECTORIES})
    target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
  endif()
  vx_exported_library(${name})
  set_property(GLOBAL APPEND PROPERTY VX_LIBRARIES ${name})
endfunction()

# The libraries of platform/ and src/ (and the generated messages) are what an application builds on:
# cmake --install puts them, their headers and a CMake package (cmake/Install.cmake) under the prefix.
# Libraries that only the helper's command line, tools, tests and benchmarks use stay in the build tree.
function(vx_exported_library name)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^(platform|src|proto)(/|$)" AND NOT folder STREQUAL "src/PasteboardInteractionCLI")
    string(REGEX REPLACE "^vx_" "" exported ${name})
    set_target_properties(${name} PROPERTIES EXPORT_NAME ${exported})
    set_property(GLOBAL APPEND PROPERTY VX_EXPORTED_LIBRARIES ${name})
  endif()
endfunction()

# vx_test(<name> [DEPS <targets...>] [LABELS <labels...>] [SOURCES <files...>] [TIMEOUT <s>] [MAIN <library>])
# One GoogleTest program per folder, registered with ctest as one test.
# The label "tsan" marks the programs that .ci/run also runs under ThreadSanitizer.
# MAIN names the library with main(): vx_test_main, or vx_qt_test_main for programs with widgets.
function(vx_test name)
  cmake_parse_arguments(A "" "TIMEOUT;MAIN" "DEPS;LABELS;SOURCES" ${ARGN})
  if(NOT A_MAIN)
    set(A_MAIN vx_test_main)
  endif()
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${VX_WARNINGS})
  vx_reuse_pch(${name} vx_test_pch)
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${A_MAIN} GTest::gtest GTest::gmock)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS};all")
  if("tsan" IN_LIST A_LABELS)
    set_property(GLOBAL APPEND PROPERTY VX_TSAN_TEST_PROGRAMS ${name})
  endif()
endfunction()

# build/<preset>/layers.txt: one line per library of vx_library, "<target> <folder> <linked targets...>",
# for scripts/check-layer-includes, which holds each folder's includes to what it links.
function(vx_write_layer_map)
  get_property(libraries GLOBAL PROPERTY VX_LIBRARIES)
  set(lines "")
  foreach(library IN LISTS libraries)
    get_target_property(folder ${library} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${library} LINK_LIBRARIES)
    endif()
    set(linked "")
    foreach(link IN LISTS links)
      if(TARGET ${link})
        list(APPEND linked ${link})
      endif()
    endforeach()
    list(JOIN linked " " linked)
    string(APPEND lines "${library} ${folder} ${linked}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${lines}")
endfunction()

# vx_tsan_tests: builds every program labelled "tsan", and only those, for the ThreadSanitizer run.
# Extra ctest entries that carry the label run one of these programs.
function(vx_add_tsan_target)
  get_property(programs GLOBAL PROPERTY VX_TSAN_TEST_PROGRAMS)
  add_custom_target(vx_tsan_tests)
  if(programs)
    add_dependencies(vx_tsan_tests ${programs})
  endif()
endfunction()

# vx_bench(<name> [DEPS <targets...>] [SOURCES <files...>])
function(vx_bench name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${VX_WARNINGS})
  vx_reuse_pch(${name} vx_pch)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
