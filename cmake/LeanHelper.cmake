# The helper stays resident for the whole desktop session, so its memory counts. Against the shared
# ICU, protobuf, Xlib and C++ runtime it keeps their relocations and whole code pages around the little
# it calls resident, nearly twice what it needs. Linked lean, it takes them from their static archives,
# drops unused sections and packs its relocations. Only executables marked with vx_lean_executable()
# link so; the sanitizer builds turn it off, as their runtimes need the shared libraries.
option(VX_LEAN_HELPER "Link the helper lean: static libraries, unused sections dropped" ON)

find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Protobuf REQUIRED)
find_package(X11 REQUIRED)
if(NOT X11_Xfixes_FOUND)
  message(FATAL_ERROR "libxfixes-dev is required (selection-owner events)")
endif()
if(NOT X11_XRes_FOUND)
  message(FATAL_ERROR "libxres-dev is required (X-Resource client ids)")
endif()

set(vx_lean "$<BOOL:$<TARGET_PROPERTY:VX_LEAN_LINK>>")

# vx_lean_dependency(<name> SHARED <targets...> STATIC <archive names...>)
# An interface target to link in place of the SHARED targets: an executable marked lean gets the
# archives lib<name>.a instead, in the order given, users before what they use. The linker reads
# archives in that order only, so each archive belongs to the one target that orders it.
function(vx_lean_dependency name)
  cmake_parse_arguments(A "" "" "SHARED;STATIC" ${ARGN})
  add_library(${name} INTERFACE)
  # Installed with the libraries that link it, naming the shared libraries (nothing installed links lean).
  string(REGEX REPLACE "^vx_" "" exported ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${exported})
  set_property(GLOBAL APPEND PROPERTY VX_EXPORTED_LIBRARIES ${name})
  foreach(target IN LISTS A_SHARED)
    target_link_libraries(${name} INTERFACE "$<$<NOT:${vx_lean}>:${target}>")
  endforeach()
  if(VX_LEAN_HELPER)
    foreach(archive IN LISTS A_STATIC)
      find_library(VX_LEAN_ARCHIVE_${archive} NAMES lib${archive}.a REQUIRED)
      target_link_libraries(${name} INTERFACE "$<${vx_lean}:${VX_LEAN_ARCHIVE_${archive}}>")
    endforeach()
  endif()
endfunction()

vx_lean_dependency(vx_icu SHARED ICU::uc ICU::i18n STATIC icui18n icuuc icudata)
vx_lean_dependency(vx_protobuf_lite SHARED protobuf::libprotobuf-lite STATIC protobuf-lite)
# protobuf-lite leaves std::string members undefined that our own objects instantiate as well. Left to
# the archives that follow, the linker would answer them with whichever of our objects comes first and
# drag that object in, with the shared libraries it calls. The C++ runtime's archive, read right after
# protobuf-lite, answers them itself.
if(VX_LEAN_HELPER)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE VX_LEAN_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  target_link_libraries(vx_protobuf_lite INTERFACE "$<${vx_lean}:${VX_LEAN_LIBSTDCXX}>")
endif()
# Xlib's connection through XCB, for requests whose errors Xlib's own calls mishandle.
if(NOT X11_X11_xcb_FOUND OR NOT X11_xcb_FOUND)
  message(FATAL_ERROR "libX11-xcb is missing; scripts/install-deps installs it (libx11-xcb-dev)")
endif()
vx_lean_dependency(vx_xlib SHARED X11::X11 X11::X11_xcb X11::xcb X11::Xfixes X11::XRes
                   STATIC XRes Xext Xfixes X11-xcb X11 xcb Xau Xdmcp)

# vx_lean_executable(<target>): links <target> lean when VX_LEAN_HELPER is on.
function(vx_lean_executable target)
  if(VX_LEAN_HELPER)
    set_target_properties(${target} PROPERTIES VX_LEAN_LINK ON)
    target_link_options(${target} PRIVATE
      -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
