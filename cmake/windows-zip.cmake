# The Windows release zip, for the mingw-w64 build (cmake/mingw-w64.cmake):
#   cmake --build build-win --target zip     writes build-win/fernhollow-VERSION-win64.zip
# (scripts/windows-zip.sh does the configuring and building too). It holds
# fernhollow.exe, stripped and packed with UPX, README.txt, LICENSE.txt and the
# poster, and nothing else: the tools are built on Linux only. The same exe
# unpacked, build-win/fernhollow-unpacked.exe, is kept for whoever would
# rather not run a packed one.

# The version resource takes the project version from here.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version_rc.h.in ${CMAKE_BINARY_DIR}/generated/version_rc.h @ONLY)
set_property(SOURCE platform/fernhollow.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/version_rc.h)

# Notepad and every other Windows reader expect CRLF line ends.
configure_file(${CMAKE_SOURCE_DIR}/release/windows/README.txt.in ${CMAKE_BINARY_DIR}/zip/README.txt
    @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/zip/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

find_program(FH_MINGW_STRIP NAMES ${FH_MINGW_PREFIX}-strip REQUIRED)
# Debian's upx-ucl (scripts/deps.sh upx-ucl). Only the zip needs it, so a
# build of the exe alone configures without it.
find_program(FH_UPX NAMES upx upx-ucl)
set(FH_ZIP ${CMAKE_BINARY_DIR}/fernhollow-${PROJECT_VERSION}-win64.zip)
set(FH_UNPACKED ${CMAKE_BINARY_DIR}/fernhollow-unpacked.exe)
if(NOT FH_UPX)
    add_custom_target(zip
        COMMAND ${CMAKE_COMMAND} -E echo "The zip's exe is packed with UPX: install upx-ucl (scripts/deps.sh upx-ucl)"
        COMMAND ${CMAKE_COMMAND} -E false)
    return()
endif()
# The files carry a fixed time, so the same build gives the same zip. LZMA at
# its best: the exe unpacks itself in memory in a few milliseconds.
add_custom_command(
    OUTPUT ${FH_ZIP}
    COMMAND ${FH_MINGW_STRIP} --strip-all -o ${FH_UNPACKED} $<TARGET_FILE:fernhollow>
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/zip/fernhollow.exe
    COMMAND ${FH_UPX} -q --best --lzma -o ${CMAKE_BINARY_DIR}/zip/fernhollow.exe ${FH_UNPACKED}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/poster.png ${CMAKE_BINARY_DIR}/zip/poster.png
    COMMAND ${CMAKE_COMMAND} -E rm -f ${FH_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${FH_ZIP} --format=zip "--mtime=2026-01-01 00:00:00 UTC"
            fernhollow.exe README.txt LICENSE.txt poster.png
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zip
    DEPENDS fernhollow ${CMAKE_BINARY_DIR}/zip/README.txt ${CMAKE_BINARY_DIR}/zip/LICENSE.txt
            ${CMAKE_SOURCE_DIR}/docs/poster.png
    COMMENT "Packing ${FH_ZIP}"
    VERBATIM)
add_custom_target(zip DEPENDS ${FH_ZIP})
