# The Debian package, made by CPack's DEB generator from the install rules
# (cmake/install.cmake) and the build already there:
#   cmake --build build --target deb     writes build/fernhollow_VERSION_ARCH.deb
# Its dependencies are what dpkg-shlibdeps finds the programs linked against,
# and the one library they open at run time (below).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fernhollow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Fernhollow developers <maintainers@users.noreply.c-seed-f5efcf8b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D show to its own tracker song")
set(CPACK_PACKAGE_DESCRIPTION "\
Fernhollow is a self-contained real-time audiovisual show of about two
minutes: a morphing mesh over a textured floor, translucent panels, tunnel
rings, light bars, screen shakes and strobe fades, drawn in OpenGL to a song
it carries inside and plays through its own XM replayer and mixer.
.
Also in the package, the tools the show is made with: xmrender renders XM
songs to WAV files or a pipe, xmplay plays XM songs live, showframe draws
single frames as PNG images, and showcapture turns the show into a video.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The one library shlibdeps cannot see: SDL opens libGL.so.1 itself, at run
# time, for a GL context on X11 (on Wayland it opens libEGL, which the
# programs link against).
set(CPACK_DEBIAN_PACKAGE_DEPENDS libgl1)
# showcapture hands its frames and sound to ffmpeg; showframe's xvfb-run
# is only for machines without a display.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xvfb)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

# CPack's own "package" target builds everything first, the tests included;
# this one builds what the package holds and packs it. A package without its
# man pages or icon is not made.
if(FH_SCDOC AND FH_CONVERT)
    add_custom_target(deb
        COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DEPENDS installable
        COMMENT "Packing the Debian package"
        VERBATIM)
else()
    add_custom_target(deb
        COMMAND ${CMAKE_COMMAND} -E echo "The package needs scdoc and ImageMagick: apt install scdoc imagemagick, then configure again."
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()
