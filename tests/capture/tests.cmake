# The video capture run as a program with no display: its frames against the
# show's drawing code in the test's own process (on the same off-screen
# context), its sound against xmrender, ffprobe's view of the files, and its
# failures. Needs ffmpeg, which scripts/deps.sh installs.
if(TARGET showcapture AND TARGET fhcapture)
    find_program(FH_FFMPEG ffmpeg)
    find_program(FH_FFPROBE ffprobe)
    add_executable(capture_tests ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp)
    target_link_libraries(capture_tests PRIVATE fhcapture GTest::gtest_main)
    target_compile_definitions(capture_tests PRIVATE
        SHOWCAPTURE="$<TARGET_FILE:showcapture>"
        XMRENDER="$<TARGET_FILE:xmrender>"
        SONG="${FH_SONG}"
        FFMPEG="${FH_FFMPEG}"
        FFPROBE="${FH_FFPROBE}")
    add_dependencies(capture_tests showcapture xmrender)
    gtest_discover_tests(capture_tests PROPERTIES LABELS system TIMEOUT 300
        ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1" DISCOVERY_TIMEOUT 60)
endif()

# What run.sh prints without a display, less the capture itself (it would
# build in build/): the headless show's messages stay off the terminal.
add_test(NAME capture.headless-show
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/headless.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:fernhollow>)
set_tests_properties(capture.headless-show PROPERTIES LABELS system TIMEOUT 300)
