# What `cmake --install` puts where, and so what the packages hold.
# Linux and macOS get the usual prefix layout. Windows gets one flat folder,
# with the example settings file beside vantrel.exe: after the working
# directory, the settings search looks in the executable's directory, and the
# example's active lines are the built-in defaults until the user edits them.
include(GNUInstallDirs)

if(WIN32)
    # Text files with CR LF line ends, so that Notepad shows their lines.
    set(crlf_dir ${PROJECT_BINARY_DIR}/crlf)
    foreach(pair examples/vantrel.ini:vantrel.ini docs/windows-readme.txt:README.txt
                 LICENSE:LICENSE.txt)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 source)
        list(GET pair 1 name)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
        file(READ ${PROJECT_SOURCE_DIR}/${source} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${crlf_dir}/${name} "${text}")
        install(FILES ${crlf_dir}/${name} DESTINATION .)
    endforeach()
    install(TARGETS vantrel RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
    # Manual pages and change logs go in gzip-compressed (-n: no name or
    # time stamp, so a rebuild gives the same bytes), as Debian's policy asks.
    set(gzip_dir ${PROJECT_BINARY_DIR}/gzip)
    set(compressed)
    function(vantrel_gzip source name)
        add_custom_command(OUTPUT ${gzip_dir}/${name}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${gzip_dir}
            COMMAND gzip -9n < ${source} > ${gzip_dir}/${name}.gz
            DEPENDS ${source}
            VERBATIM)
        set(compressed ${compressed} ${gzip_dir}/${name}.gz PARENT_SCOPE)
    endfunction()
    vantrel_gzip(${PROJECT_SOURCE_DIR}/man/vantrel.1 vantrel.1)
    if(TARGET vantrel-sim)
        vantrel_gzip(${PROJECT_SOURCE_DIR}/man/vantrel-sim.1 vantrel-sim.1)
    endif()
    set(man_pages ${compressed})
    vantrel_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
    set(doc_files ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/vantrel.ini
                  ${gzip_dir}/changelog.gz)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        # The .deb is a native package: dpkg's tools read changelog.Debian.gz
        # as the package's own history, in Debian's format, and leave
        # changelog.gz to the project's. One entry, for this version, dated
        # as CHANGELOG.md dates it.
        file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changes)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
        string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
        if(NOT changes MATCHES "\n## \\[${version_pattern}\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\n")
            message(FATAL_ERROR "CHANGELOG.md has no dated section for version ${PROJECT_VERSION}")
        endif()
        set(year ${CMAKE_MATCH_1})
        math(EXPR month "1${CMAKE_MATCH_2} - 100")
        math(EXPR day "1${CMAKE_MATCH_3} - 100")
        # The day of the week (0: Sunday), by Sakamoto's method.
        set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
        math(EXPR index "${month} - 1")
        list(GET month_offsets ${index} month_offset)
        set(y ${year})
        if(month LESS 3)
            math(EXPR y "${year} - 1")
        endif()
        math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${month_offset} + ${day}) % 7")
        set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
        list(GET weekday_names ${weekday} weekday_name)
        set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
        list(GET month_names ${index} month_name)
        file(WRITE ${PROJECT_BINARY_DIR}/changelog.Debian "\
${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; changelog.gz lists the changes.

 -- ${CPACK_PACKAGE_CONTACT}  ${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000
")
        vantrel_gzip(${PROJECT_BINARY_DIR}/changelog.Debian changelog.Debian)
        list(APPEND doc_files ${gzip_dir}/changelog.Debian.gz)
    endif()
    add_custom_target(vantrel_docs ALL DEPENDS ${compressed})

    install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The simulator is built only for the host, not in cross builds.
    if(TARGET vantrel-sim)
        install(TARGETS vantrel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # A program to try vantrel-sim with, as the README's example does.
    install(FILES ${PROJECT_SOURCE_DIR}/examples/blink/blink.hex
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    # The licence in Debian's machine-readable form, which also reads well
    # as plain text elsewhere.
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
    string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) ([^\n]*)\n\n" "" licence_terms "${licence}")
    string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright_line "${licence}")
    string(REPLACE "Copyright (c) " "" copyright_holder "${copyright_line}")
    string(REGEX REPLACE "\n+$" "" licence_terms "${licence_terms}")
    string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
    string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
    file(WRITE ${PROJECT_BINARY_DIR}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence_terms}
")
    install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
