# The Debian package, made by CPack's DEB generator from the install rules
# (cmake/install.cmake) and the build already there:
#   cmake --build build --target deb     writes build/fernhollow_VERSION_ARCH.deb,
#       build/libfernhollow-xm1_VERSION_ARCH.deb and build/libfernhollow-xm-dev_VERSION_ARCH.deb
# Their dependencies are what dpkg-shlibdeps finds the programs and the
# library linked against, and the one library the show opens at run time
# (below). xmrender and xmplay link the shared C library, so fernhollow
# depends on libfernhollow-xm1; the show, showframe and showcapture carry
# the engine in themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fernhollow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Fernhollow developers <maintainers@users.noreply.c-seed-f5efcf8b.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds the C library, which no installed package has
# yet; the dependency on it is written below, as its shlibs file gives it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

# One package per install component (cmake/install.cmake).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL show lib dev)

set(CPACK_DEBIAN_SHOW_PACKAGE_NAME fernhollow)
set(CPACK_DEBIAN_SHOW_PACKAGE_SECTION video)
set(CPACK_DEBIAN_SHOW_DESCRIPTION "real-time 3D show to its own tracker song
Fernhollow is a self-contained real-time audiovisual show of about two
minutes: a morphing mesh over a textured floor, translucent panels, tunnel
rings, light bars, screen shakes and strobe fades, drawn in OpenGL to a song
it carries inside and plays through its own XM replayer and mixer.
.
Also in the package, the tools the show is made with: xmrender renders XM
songs to WAV files or a pipe, xmplay plays XM songs live, showframe draws
single frames as PNG images, and showcapture turns the show into a video.")
# The libraries shlibdeps cannot see: SDL opens libGL.so.1 itself, at run
# time, for a GL context on X11 (on Wayland it opens libEGL, which the
# programs link against); the C library is packed beside this package.
set(CPACK_DEBIAN_SHOW_PACKAGE_DEPENDS "libgl1, libfernhollow-xm${FH_XM_ABI} (>= ${PROJECT_VERSION})")
# showcapture hands its frames and sound to ffmpeg; showframe's xvfb-run
# is only for machines without a display.
set(CPACK_DEBIAN_SHOW_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_SHOW_PACKAGE_SUGGESTS xvfb)

# The C library: the shared object alone, named after its SONAME, with the
# shlibs file and ldconfig trigger a shared library's package carries.
set(CPACK_DEBIAN_LIB_PACKAGE_NAME libfernhollow-xm${FH_XM_ABI})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# (CPack reads these two for every package; only this one has a library.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_DESCRIPTION "XM song replayer and mixer of Fernhollow (shared library)
libfernhollow-xm renders XM (FastTracker II) songs to 16-bit or float
stereo PCM at any rate from 8000 to 192000 Hz with the replayer and mixer
of the Fernhollow show: at 44100 Hz the very samples the show hands its
sound device. A small C API opens a song from memory, renders it in pieces
of any size, and tells its length, where it repeats, its position and the
state of each channel.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libfernhollow-xm-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libfernhollow-xm${FH_XM_ABI} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "XM song replayer and mixer of Fernhollow (development files)
libfernhollow-xm renders XM (FastTracker II) songs to 16-bit or float
stereo PCM at any rate from 8000 to 192000 Hz with the replayer and mixer
of the Fernhollow show: at 44100 Hz the very samples the show hands its
sound device.
.
This package holds the C header fernhollow/xm.h, the static library and
the pkg-config file fernhollow-xm.pc.")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

# CPack's own "package" target builds everything first, the tests included;
# this one builds what the package holds and packs it. A package without its
# man pages or icon is not made.
if(FH_SCDOC AND FH_CONVERT)
    add_custom_target(deb
        COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
        COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/library-deb.sh ${CMAKE_BINARY_DIR} libfernhollow-xm${FH_XM_ABI}
                ${PROJECT_VERSION}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DEPENDS installable
        COMMENT "Packing the Debian packages"
        VERBATIM)
else()
    add_custom_target(deb
        COMMAND ${CMAKE_COMMAND} -E echo "The package needs scdoc and ImageMagick: apt install scdoc imagemagick, then configure again."
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()
