# What `cmake --install` puts where, and so what the packages hold.
# Linux and macOS get the usual prefix layout. Windows gets one flat folder,
# with the example settings file beside vantrel.exe: after the working
# directory, the settings search looks in the executable's directory, and the
# example's active lines are the built-in defaults until the user edits them.
include(GNUInstallDirs)

if(WIN32)
    install(TARGETS vantrel RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/vantrel.ini
            DESTINATION .)
else()
    install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The simulator is built only for the host, not in cross builds.
    if(TARGET vantrel-sim)
        install(TARGETS vantrel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        install(FILES ${PROJECT_SOURCE_DIR}/man/vantrel-sim.1
                DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/vantrel.ini
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
