# The C library alone (cmake -DFH_LIBRARY_ONLY=ON), as a packager or a
# program that embeds it builds it: a C and C++ compiler and CMake, no SDL,
# OpenGL or X11. It builds and installs what the full build installs for the
# library (cmake/library-install.cmake), its manual where scdoc is at hand,
# and examples/render.c; and the library's tests where GoogleTest is.
include(cmake/library-install.cmake)

find_program(FH_SCDOC scdoc)
set(FH_LIBRARY_MAN_SOURCE ${CMAKE_SOURCE_DIR}/docs/man/libfernhollow-xm.3.scd)
if(FH_SCDOC AND EXISTS ${FH_LIBRARY_MAN_SOURCE})
    set(page ${CMAKE_BINARY_DIR}/man/libfernhollow-xm.3.gz)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${FH_SCDOC} ${FH_LIBRARY_MAN_SOURCE} ${page}
        DEPENDS ${FH_LIBRARY_MAN_SOURCE}
        VERBATIM)
    add_custom_target(librarymanpage ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
elseif(EXISTS ${FH_LIBRARY_MAN_SOURCE})
    message(WARNING "scdoc not found: the manual libfernhollow-xm(3) is not built or installed (apt install scdoc)")
endif()

# A program of the library's users, built against the shared library as
# `pkg-config --libs fernhollow-xm` would link it.
add_executable(render ${CMAKE_SOURCE_DIR}/examples/render.c)
set_target_properties(render PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/examples)
target_link_libraries(render PRIVATE fernhollow-xm)

# Everything the install rules take, without the tests.
add_custom_target(installable DEPENDS fernhollow-xm fernhollow-xm-static changelog)
if(TARGET librarymanpage)
    add_dependencies(installable librarymanpage)
endif()
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The library's tests (tests/library/), which compare its PCM with what
# xmrender writes: xmrender needs nothing more than the library either.
find_package(GTest QUIET)
if(GTest_FOUND)
    enable_testing()
    include(GoogleTest)
    file(GLOB FH_TOOLKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/shared/*.cpp)
    add_library(fhtools STATIC ${FH_TOOLKIT_SOURCES})
    target_include_directories(fhtools PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(fhtools PUBLIC fhfailure)
    add_executable(xmrender EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/xmrender.cpp)
    target_link_libraries(xmrender PRIVATE fhtools fernhollow-xm-static)
    include(${CMAKE_SOURCE_DIR}/tests/library/tests.cmake)
else()
    message(WARNING "GoogleTest not found: the library's tests are not built (apt install libgtest-dev)")
endif()
