# cmake -DSCDOC=<scdoc> -DTEMPLATE=<page.1.scd.in> -DOUTPUT=<page.1> -DVERSION=<version>
#       -DPREFIX=<prefix> -DBINDIR=<bindir> -DLIBDIR=<libdir> -P scdoc.cmake
# Writes a manual page from its scdoc source, with the version and the installed paths filled
# in. BINDIR and LIBDIR are GNUInstallDirs' folders, relative to PREFIX unless absolute; the
# install rules run this again with the prefix of the installation, which `cmake --install
# --prefix` may change from the configured one. scdoc reads standard input and writes standard
# output; a failed run leaves no page behind.
foreach(name SCDOC TEMPLATE OUTPUT VERSION PREFIX BINDIR LIBDIR)
    if("${${name}}" STREQUAL "")
        message(FATAL_ERROR "scdoc.cmake: ${name} is not set")
    endif()
endforeach()

set(VADIRURAZEVA_VERSION ${VERSION})
string(REGEX REPLACE "/+$" "" PREFIX "${PREFIX}")
foreach(name BINDIR LIBDIR)
    if(IS_ABSOLUTE "${${name}}")
        set(full_${name} "${${name}}")
    else()
        set(full_${name} "${PREFIX}/${${name}}")
    endif()
endforeach()
set(CMAKE_INSTALL_FULL_BINDIR ${full_BINDIR})
set(VADIRURAZEVA_FULL_PRIVATEDIR ${full_LIBDIR}/vadirurazeva)

configure_file(${TEMPLATE} ${OUTPUT}.scd @ONLY)
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUTPUT}.scd OUTPUT_FILE ${OUTPUT}.tmp
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.tmp)
    message(FATAL_ERROR "scdoc failed on ${TEMPLATE}: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
