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
