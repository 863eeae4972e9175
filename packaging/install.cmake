# Installation: the rules that `cmake --install` and the Debian package (debian/) follow.
#
# The launcher finds its addons and languages beside its own canonical folder, so everything it
# loads is installed together in one private folder, <libdir>/vadirurazeva, and <bindir> holds
# only a relative symlink to it; the launcher resolves the link to that folder. The folders
# come from GNUInstallDirs: a Debian build (debhelper) puts the private folder in
# /usr/lib/<multiarch triplet>/vadirurazeva, a plain one in <prefix>/lib/vadirurazeva.
#
# The build tree lays these files out the same way, so they are built with their installed
# search paths. Otherwise CMake pads the build-tree paths with empty entries, to make room for
# rewriting them at installation, and an empty entry makes the loader search the current
# folder: every library lookup first tries the folder the viewer was started from.
include(GNUInstallDirs)

add_subdirectory(${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/resources)

set(VADIRURAZEVA_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBDIR}/vadirurazeva)
set(VADIRURAZEVA_FULL_PRIVATEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/vadirurazeva)

if(TARGET vadirurazeva)
    install(TARGETS vadirurazeva RUNTIME DESTINATION ${VADIRURAZEVA_INSTALL_PRIVATEDIR})
    file(RELATIVE_PATH launcher_link_target ${CMAKE_INSTALL_FULL_BINDIR}
        ${VADIRURAZEVA_FULL_PRIVATEDIR}/vadirurazeva)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
    file(CREATE_LINK ${launcher_link_target}
        ${CMAKE_BINARY_DIR}/packaging/bin/vadirurazeva SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/vadirurazeva
        DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(library extensionsystem dararere)
    if(TARGET ${library})
        set_target_properties(${library} PROPERTIES
            INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
        install(TARGETS ${library} LIBRARY DESTINATION ${VADIRURAZEVA_INSTALL_PRIVATEDIR}
                                   RUNTIME DESTINATION ${VADIRURAZEVA_INSTALL_PRIVATEDIR})
    endif()
endforeach()
if(TARGET Core)
    # The plugin sits in addons/, one level below the libraries it links.
    set_target_properties(Core PROPERTIES INSTALL_RPATH "$ORIGIN/.." BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS Core LIBRARY DESTINATION ${VADIRURAZEVA_INSTALL_PRIVATEDIR}/addons)
    install(FILES ${VADIRURAZEVA_ADDONS_DIR}/Core.pluginspec
        DESTINATION ${VADIRURAZEVA_INSTALL_PRIVATEDIR}/addons)
endif()
# Every translation the build produced, whichever part made it.
install(DIRECTORY ${VADIRURAZEVA_LANGUAGES_DIR}/
    DESTINATION ${VADIRURAZEVA_INSTALL_PRIVATEDIR}/languages
    FILES_MATCHING PATTERN "*.qm")
# The converter links only system libraries and needs nothing beside it.
if(TARGET ofd-render)
    install(TARGETS ofd-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(UNIX AND NOT APPLE)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/vadirurazeva.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/com.velmor.vadirurazeva.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/vadirurazeva-ofd.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
    foreach(size ${VADIRURAZEVA_ICON_SIZES})
        install(FILES ${CMAKE_BINARY_DIR}/resources/png/vadirurazeva-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME vadirurazeva.png)
    endforeach()
    install(FILES ${VADIRURAZEVA_ICON_SOURCE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

    # The manual pages, from their scdoc sources, when scdoc is there (the Debian build
    # requires it). They name installed paths: the build writes them for the configured prefix,
    # which shows a broken source at once, and the installation writes them again for its own
    # prefix, which `cmake --install --prefix` may change.
    find_program(VADIRURAZEVA_SCDOC scdoc)
    if(VADIRURAZEVA_SCDOC)
        set(manual_script ${CMAKE_CURRENT_LIST_DIR}/man/scdoc.cmake)
        set(manual_options -DSCDOC=${VADIRURAZEVA_SCDOC} -DVERSION=${VADIRURAZEVA_VERSION}
            -DBINDIR=${CMAKE_INSTALL_BINDIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR})
        # The build's pages depend on these settings too: a file that changes only with them.
        set(manual_settings ${CMAKE_BINARY_DIR}/packaging/man/settings)
        file(WRITE ${manual_settings}.new "${manual_options};${CMAKE_INSTALL_PREFIX}\n")
        configure_file(${manual_settings}.new ${manual_settings} COPYONLY)
        set(manual_install_dir ${CMAKE_BINARY_DIR}/packaging/man/installed)
        # Made here, so that an installation as root leaves no folder the user cannot write.
        file(MAKE_DIRECTORY ${manual_install_dir})
        set(install_options)
        foreach(option ${manual_options})
            string(APPEND install_options " [==[${option}]==]")
        endforeach()
        set(manual_pages)
        set(installed_pages)
        set(install_code)
        foreach(page vadirurazeva ofd-render)
            set(template ${CMAKE_CURRENT_LIST_DIR}/man/${page}.1.scd.in)
            set(page_file ${CMAKE_BINARY_DIR}/packaging/man/${page}.1)
            add_custom_command(OUTPUT ${page_file}
                COMMAND ${CMAKE_COMMAND} ${manual_options} -DPREFIX=${CMAKE_INSTALL_PREFIX}
                        -DTEMPLATE=${template} -DOUTPUT=${page_file} -P ${manual_script}
                DEPENDS ${template} ${manual_script} ${manual_settings}
                COMMENT "Writing the manual page ${page}(1)"
                VERBATIM)
            list(APPEND manual_pages ${page_file})
            set(installed_page ${manual_install_dir}/${page}.1)
            list(APPEND installed_pages ${installed_page})
            string(APPEND install_code
                "execute_process(COMMAND [==[${CMAKE_COMMAND}]==]${install_options}\n"
                "    \"-DPREFIX=\${CMAKE_INSTALL_PREFIX}\" [==[-DTEMPLATE=${template}]==]\n"
                "    [==[-DOUTPUT=${installed_page}]==] -P [==[${manual_script}]==]\n"
                "    RESULT_VARIABLE manual_page_result)\n"
                "if(NOT manual_page_result EQUAL 0)\n"
                "    message(FATAL_ERROR \"The manual page ${page}(1) could not be written\")\n"
                "endif()\n")
        endforeach()
        add_custom_target(vadirurazeva_manual_pages ALL DEPENDS ${manual_pages})
        install(CODE "${install_code}")
        install(FILES ${installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        message(STATUS "scdoc not found: the manual pages are not built (tools/deps.sh "
                       "installs it)")
    endif()
endif()

# The package test (tests/packaging) is defined before this file is read: here it learns the
# private folder and waits for the manual pages.
if(TARGET tst_debpackage)
    target_compile_definitions(tst_debpackage PRIVATE
        PRIVATE_DIR="${VADIRURAZEVA_INSTALL_PRIVATEDIR}")
    if(TARGET vadirurazeva_manual_pages)
        add_dependencies(tst_debpackage vadirurazeva_manual_pages)
    endif()
endif()
