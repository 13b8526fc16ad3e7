# What a packager installs, by GNUInstallDirs: the helper with its Info.json under libexec/vorta (the
# desktop application starts it; nobody runs it by hand), the tools a person runs under bin, and the
# resource bundle under share/vorta (src/Assets), where the programs in bin find it. Test programs, the
# tools that exist only for tests and the demo, and benchmarks are not installed.
include(GNUInstallDirs)

install(TARGETS PasteboardInteractionCLI RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vorta COMPONENT helper)
install(FILES $<TARGET_FILE_DIR:PasteboardInteractionCLI>/Info.json
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vorta COMPONENT helper)
install(TARGETS vx-defaults vx-settings log-viewer msgport-listener controls-gallery assets-probe bundle-info
                sleep-state
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# What an application builds on: the libraries of platform/ and src/ as static archives, their headers
# under include/vorta (included as "dispatch/Runtime.hpp", "Assets/Strings.hpp"), and the CMake package
# Vorta, whose targets are Vorta::<library without vx_> (Vorta::dispatch, Vorta::vorta_logging):
#   find_package(Vorta REQUIRED)  target_link_libraries(app PRIVATE Vorta::vorta_logging Vorta::assets)
# The package finds the system libraries they link (the ones scripts/install-deps installs).
include(CMakePackageConfigHelpers)
get_property(vx_exported GLOBAL PROPERTY VX_EXPORTED_LIBRARIES)
install(TARGETS ${vx_exported} EXPORT VortaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(root platform src)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${root}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorta
          COMPONENT development FILES_MATCHING PATTERN "*.hpp" PATTERN "*.inc"
          PATTERN "App_Assets.bundle" EXCLUDE PATTERN "Texts" EXCLUDE PATTERN "PasteboardInteractionCLI" EXCLUDE)
endforeach()
set(vx_package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/Vorta)
install(EXPORT VortaTargets NAMESPACE Vorta:: DESTINATION ${vx_package_folder} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VortaConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/VortaConfig.cmake INSTALL_DESTINATION ${vx_package_folder})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VortaConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VortaConfig.cmake ${CMAKE_BINARY_DIR}/VortaConfigVersion.cmake
        DESTINATION ${vx_package_folder} COMPONENT development)
