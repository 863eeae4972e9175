# Installation and the Debian package.
#
# The launcher finds its addons and languages beside its own canonical folder, so everything it
# loads is installed together in one private folder, and <prefix>/bin holds only a symlink
# to it; the launcher resolves the link to that folder.
#
# The build tree lays these files out the same way, so they are built with their installed
# search paths. Otherwise CMake pads the build-tree paths with empty entries, to make room for
# rewriting them at installation, and an empty entry makes the loader search the current
# folder: every library lookup first tries the folder the viewer was started from.
add_subdirectory(${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/resources)

set(VADIRURAZEVA_INSTALL_DIR lib/vadirurazeva)

if(TARGET vadirurazeva)
    install(TARGETS vadirurazeva RUNTIME DESTINATION ${VADIRURAZEVA_INSTALL_DIR})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
    file(CREATE_LINK ../${VADIRURAZEVA_INSTALL_DIR}/vadirurazeva
        ${CMAKE_BINARY_DIR}/packaging/bin/vadirurazeva SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/vadirurazeva DESTINATION bin)
endif()
foreach(library extensionsystem dararere)
    if(TARGET ${library})
        set_target_properties(${library} PROPERTIES
            INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
        install(TARGETS ${library} LIBRARY DESTINATION ${VADIRURAZEVA_INSTALL_DIR}
                                   RUNTIME DESTINATION ${VADIRURAZEVA_INSTALL_DIR})
    endif()
endforeach()
if(TARGET Core)
    # The plugin sits in addons/, one level below the libraries it links.
    set_target_properties(Core PROPERTIES INSTALL_RPATH "$ORIGIN/.." BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS Core LIBRARY DESTINATION ${VADIRURAZEVA_INSTALL_DIR}/addons)
    install(FILES ${VADIRURAZEVA_ADDONS_DIR}/Core.pluginspec
        DESTINATION ${VADIRURAZEVA_INSTALL_DIR}/addons)
endif()
# Every translation the build produced, whichever part made it.
install(DIRECTORY ${VADIRURAZEVA_LANGUAGES_DIR}/
    DESTINATION ${VADIRURAZEVA_INSTALL_DIR}/languages
    FILES_MATCHING PATTERN "*.qm")

if(UNIX AND NOT APPLE)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/vadirurazeva.desktop DESTINATION share/applications)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/vadirurazeva-ofd.xml DESTINATION share/mime/packages)
    foreach(size ${VADIRURAZEVA_ICON_SIZES})
        install(FILES ${CMAKE_BINARY_DIR}/resources/png/vadirurazeva-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME vadirurazeva.png)
    endforeach()
    install(FILES ${VADIRURAZEVA_ICON_SOURCE}
        DESTINATION share/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME vadirurazeva)
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_CONTACT "Velmor <vadirurazeva@velmor.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}.0625")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer for OFD documents")
set(CPACK_PACKAGE_DESCRIPTION
    "vadirurazeva opens OFD documents (the fixed-layout format of GB/T 33190). One viewer runs
per user session; opening further documents hands them to it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# dpkg-shlibdeps names the Qt and log4cpp runtime packages; the private libraries are found
# in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
include(CPack)
