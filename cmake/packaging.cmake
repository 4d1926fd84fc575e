# Packages made by cpack in a build directory from the rules of
# cmake/install.cmake: a .deb on Linux, a .zip for the Windows cross-build.
# cmake/check-packages.sh builds both and checks what they hold.
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "The vantrel developers")
set(CPACK_PACKAGE_CONTACT "The vantrel developers <vantrel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as dpkg and lintian want them.
set(CPACK_PACKAGE_DESCRIPTION "\
vantrel writes Intel HEX and S-record files into the flash and option bytes
of STM32 microcontrollers, reads their memory back and sets or clears
readout protection, through the boot loader in system memory (ST AN3155)
over a USB-serial adapter whose DTR and RTS lines drive reset and BOOT0.
vantrel-sim plays such a device on a pseudo-terminal.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-windows-x64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    # Depends from what the binaries link: libc, libstdc++ and libgcc only.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
