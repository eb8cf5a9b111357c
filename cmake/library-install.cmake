# What `cmake --install` puts where for the C library, the same in the full
# build (cmake/install.cmake) and the library's own (cmake/library-only.cmake):
# the shared object with its SONAME link (component "lib", the package
# libfernhollow-xm1); the header, the archive, the .so link and the
# pkg-config file (component "dev", libfernhollow-xm-dev); each package's
# copyright and changelog.

# Libraries go to the multiarch folder where the system has one (Debian's
# lib/x86_64-linux-gnu, under /usr as under /usr/local, where the loader and
# pkg-config look too), so that the packages of two architectures can sit
# side by side; GNUInstallDirs gives it only for the prefix /usr, and CMake's
# prefix is /usr/local until CPack packs for /usr. A libdir given by hand
# stays; one GNUInstallDirs chose earlier is chosen again.
if(CMAKE_LIBRARY_ARCHITECTURE)
    get_property(FH_LIBDIR_HELP CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
    if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR FH_LIBDIR_HELP MATCHES "^Object code libraries \\(lib(64)?\\)$")
        set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
            "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
    endif()
endif()
include(GNUInstallDirs)

# The changelog is read compressed, as every other package's is.
set(FH_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
    OUTPUT ${FH_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/release/changelog ${FH_CHANGELOG}
    DEPENDS ${CMAKE_SOURCE_DIR}/release/changelog
    VERBATIM)
add_custom_target(changelog ALL DEPENDS ${FH_CHANGELOG})

# The .pc finds the prefix from where it lies, so the same file serves the
# package (/usr) and any other prefix. Its Libs.private are what the
# archive's C++ needs, for `pkg-config --static`.
install(TARGETS fernhollow-xm LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(TARGETS fernhollow-xm-static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${CMAKE_SOURCE_DIR}/include/fernhollow/xm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fernhollow
        COMPONENT dev)
file(RELATIVE_PATH FH_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/library/fernhollow-xm.pc.in ${CMAKE_BINARY_DIR}/fernhollow-xm.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/fernhollow-xm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
# Every Debian package carries its copyright and changelog.
foreach(part lib dev)
    if(part STREQUAL "lib")
        set(package libfernhollow-xm${FH_XM_ABI})
    else()
        set(package libfernhollow-xm-dev)
    endif()
    install(FILES ${CMAKE_SOURCE_DIR}/release/copyright ${FH_CHANGELOG}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${part})
endforeach()
