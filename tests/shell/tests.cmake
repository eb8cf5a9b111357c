# Host shell: the clock against a fake counter, the display set-up against a
# fake platform layer and the entry against fake subsystems, all swapped in at
# link time; then the real show under a virtual X server. The show window's
# events go through SDL's real queue and the real event handling.
add_executable(shell_tests
    ${CMAKE_SOURCE_DIR}/tests/shell/clock_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/display_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/options_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/present_test.cpp
    ${CMAKE_SOURCE_DIR}/shell/clock.cpp
    ${CMAKE_SOURCE_DIR}/shell/display.cpp
    ${CMAKE_SOURCE_DIR}/shell/present.cpp
    ${CMAKE_SOURCE_DIR}/shell/options.cpp
    ${CMAKE_SOURCE_DIR}/platform/events_sdl.cpp
    ${CMAKE_SOURCE_DIR}/platform/common_failure.cpp
    ${CMAKE_SOURCE_DIR}/platform/gl.cpp)
target_include_directories(shell_tests PRIVATE ${CMAKE_SOURCE_DIR})
# SDL and GL for their headers and types only: the fakes stand in for the calls.
target_link_libraries(shell_tests PRIVATE GTest::gtest_main SDL2::SDL2 OpenGL::GL)
gtest_discover_tests(shell_tests PROPERTIES LABELS unit)

add_executable(shell_entry_tests
    ${CMAKE_SOURCE_DIR}/tests/shell/entry_test.cpp
    ${CMAKE_SOURCE_DIR}/shell/entry.cpp
    ${CMAKE_SOURCE_DIR}/shell/startup.cpp
    ${CMAKE_SOURCE_DIR}/platform/common_failure.cpp)
target_include_directories(shell_entry_tests PRIVATE ${CMAKE_SOURCE_DIR})
# SDL's event queue is real; everything the entry drives is faked.
target_link_libraries(shell_entry_tests PRIVATE GTest::gtest_main SDL2::SDL2 OpenGL::GL)
gtest_discover_tests(shell_entry_tests PROPERTIES LABELS unit)

# The SDL backend's swap interval, with SDL's swap-interval calls replaced.
add_executable(shell_vsync_tests
    ${CMAKE_SOURCE_DIR}/tests/shell/vsync_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/display_sdl.cpp
    ${CMAKE_SOURCE_DIR}/platform/common_failure.cpp)
target_include_directories(shell_vsync_tests PRIVATE ${CMAKE_SOURCE_DIR})
find_package(X11 REQUIRED)
target_link_libraries(shell_vsync_tests PRIVATE GTest::gtest_main SDL2::SDL2 OpenGL::GL X11::X11 X11::Xrandr)
gtest_discover_tests(shell_vsync_tests PROPERTIES LABELS unit)

# The SDL backend's window on X11: its shared images, its loss and its
# visibility, against a fake X server and a fake SDL defined in the test.
add_executable(shell_x11display_tests
    ${CMAKE_SOURCE_DIR}/tests/shell/x11display_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/display_sdl.cpp
    ${CMAKE_SOURCE_DIR}/platform/common_failure.cpp)
target_include_directories(shell_x11display_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(shell_x11display_tests PRIVATE GTest::gtest_main SDL2::SDL2 OpenGL::GL X11::X11 X11::Xrandr
                      X11::Xext)
gtest_discover_tests(shell_x11display_tests PROPERTIES LABELS unit)

add_executable(xclient ${CMAKE_SOURCE_DIR}/tests/shell/xclient.cpp)
target_link_libraries(xclient PRIVATE X11::X11)
foreach(case runs keys alt-f4 close sigterm sigint)
    add_test(NAME shell.system.${case}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/system.sh
                     $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient> ${case})
    set_tests_properties(shell.system.${case} PROPERTIES LABELS system TIMEOUT 300)
endforeach()
