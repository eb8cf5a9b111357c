# What `cmake --install` puts where, in the layout GNUInstallDirs gives:
# the five programs, a man page for each, the desktop entry with its icon,
# the AppStream metainfo, and the README, copyright and changelog under
# share/doc/fernhollow; the C library, its header and its pkg-config file. The Debian package (cmake/package.cmake) is made from
# the same rules.

# GNUInstallDirs would name the documentation folder after the project,
# "Fernhollow"; packages and people look for the program's own name.
set(CMAKE_INSTALL_DOCDIR share/doc/fernhollow CACHE PATH "Documentation (DATAROOTDIR/doc/fernhollow)")
include(GNUInstallDirs)

# Installing (and packing) takes what is built; it does not build the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# Three components, one Debian package each (cmake/package.cmake): "show",
# the programs and what goes with them (fernhollow); "lib", the C library's
# shared object (libfernhollow-xm1); "dev", what a program is built against
# it with (libfernhollow-xm-dev). A rule that names none is the show's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME show)

set(FH_PROGRAMS fernhollow xmrender xmplay showframe showcapture)
install(TARGETS fernhollow xmplay showframe showcapture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# build/xmrender is linked statically, for the millisecond or two each render
# saves at start. The installed one uses the system's shared libraries like
# every other program there, so that a fixed C library reaches it with the
# system's updates (Debian refuses static binaries for that reason): the same
# sources, libraries and flags, linked again without -static.
get_target_property(FH_XMRENDER_SOURCES xmrender SOURCES)
add_executable(xmrender-installed ${FH_XMRENDER_SOURCES})
foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_LIBRARIES)
    get_target_property(value xmrender ${property})
    if(value)
        set_property(TARGET xmrender-installed PROPERTY ${property} ${value})
    endif()
endforeach()
get_target_property(FH_XMRENDER_LINK_OPTIONS xmrender LINK_OPTIONS)
if(FH_XMRENDER_LINK_OPTIONS)
    list(REMOVE_ITEM FH_XMRENDER_LINK_OPTIONS -static)
    set_property(TARGET xmrender-installed PROPERTY LINK_OPTIONS ${FH_XMRENDER_LINK_OPTIONS})
endif()
set_target_properties(xmrender-installed PROPERTIES
    OUTPUT_NAME xmrender RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed)
install(TARGETS xmrender-installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages: written in scdoc's format in docs/man, turned into roff and
# compressed when the programs are built (gzip -n: no name or time stamp, so
# the same source gives the same bytes).
find_program(FH_SCDOC scdoc)
if(FH_SCDOC)
    set(FH_MAN_PAGES "")
    foreach(program ${FH_PROGRAMS})
        set(source ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.scd)
        set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
        add_custom_command(
            OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${FH_SCDOC} ${source} ${page}
            DEPENDS ${source}
            VERBATIM)
        list(APPEND FH_MAN_PAGES ${page})
    endforeach()
    add_custom_target(manpages ALL DEPENDS ${FH_MAN_PAGES})
    install(FILES ${FH_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The C library's manual goes with its header, in the -dev package.
    set(FH_LIBRARY_PAGE ${CMAKE_BINARY_DIR}/man/libfernhollow-xm.3.gz)
    add_custom_command(
        OUTPUT ${FH_LIBRARY_PAGE}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${FH_SCDOC}
                ${CMAKE_SOURCE_DIR}/docs/man/libfernhollow-xm.3.scd ${FH_LIBRARY_PAGE}
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/libfernhollow-xm.3.scd
        VERBATIM)
    add_custom_target(librarymanpage ALL DEPENDS ${FH_LIBRARY_PAGE})
    install(FILES ${FH_LIBRARY_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
else()
    message(WARNING "scdoc not found: the man pages are not built or installed (apt install scdoc)")
endif()

# The icon: the middle of the poster, square, at the sizes desktops ask for.
# Without metadata chunks (time stamps) the same poster gives the same bytes.
find_program(FH_CONVERT convert)
set(FH_ICON_SIZES 48 64 128 256)
if(FH_CONVERT)
    set(FH_ICONS "")
    foreach(size ${FH_ICON_SIZES})
        set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/fernhollow.png)
        add_custom_command(
            OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
            COMMAND ${FH_CONVERT} ${CMAKE_SOURCE_DIR}/docs/poster.png -crop 440x440+70+20 +repage
                    -resize ${size}x${size} -strip -define png:exclude-chunks=date,time ${icon}
            DEPENDS ${CMAKE_SOURCE_DIR}/docs/poster.png
            VERBATIM)
        list(APPEND FH_ICONS ${icon})
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(icons ALL DEPENDS ${FH_ICONS})
else()
    message(WARNING "ImageMagick's convert not found: no icon is installed (apt install imagemagick)")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/desktop/org.fernhollow.Fernhollow.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/org.fernhollow.Fernhollow.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog is read compressed, as every other package's is.
set(FH_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
    OUTPUT ${FH_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/release/changelog ${FH_CHANGELOG}
    DEPENDS ${CMAKE_SOURCE_DIR}/release/changelog
    VERBATIM)
add_custom_target(changelog ALL DEPENDS ${FH_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/release/copyright ${FH_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where the README's picture link looks for it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/poster.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The C library: the shared object with its SONAME link; the header, the
# static archive, the .so link and the pkg-config file for building against
# it. The .pc finds the prefix from where it lies, so the same file serves
# the package (/usr) and any other prefix.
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

# Everything the rules above install, built without the tests:
#   cmake --build build --target installable && cmake --install build
add_custom_target(installable DEPENDS fernhollow xmplay showframe showcapture xmrender-installed changelog
    fernhollow-xm fernhollow-xm-static)
foreach(part manpages librarymanpage icons)
    if(TARGET ${part})
        add_dependencies(installable ${part})
    endif()
endforeach()
