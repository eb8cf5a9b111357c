# The output stream, driven through a test device; every test starts and
# stops the streaming thread, so all of them also run under ThreadSanitizer.
# (Plain add_test: gtest_discover_tests splits a list of labels.)
add_executable(output_tests ${CMAKE_SOURCE_DIR}/tests/output/output_test.cpp)
target_link_libraries(output_tests PRIVATE fhaudio GTest::gtest_main)
foreach(suite OutputStream StartCounts/OutputCatchUp)
    string(REPLACE "/" "." name "output.${suite}")
    add_test(NAME ${name} COMMAND output_tests --gtest_filter=${suite}.*)
    set_tests_properties(${name} PROPERTIES LABELS "unit;tsan" TIMEOUT 300)
endforeach()

# A real song played through the test device and, in real time (about 13
# seconds), through SDL's disk audio driver, compared with the block mixer
# alone and with the offline renderer.
add_executable(output_capture_tests ${CMAKE_SOURCE_DIR}/tests/output/capture_test.cpp)
target_link_libraries(output_capture_tests PRIVATE fhaudio GTest::gtest_main)
target_compile_definitions(output_capture_tests PRIVATE
    FH_TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm")
if(TARGET xmrender)
    target_compile_definitions(output_capture_tests PRIVATE FH_XMRENDER="$<TARGET_FILE:xmrender>")
    add_dependencies(output_capture_tests xmrender)
endif()
foreach(case TestDevicePlaysWhatTheBlockMixerMakes AScanDuringPlaybackLeavesWhatTheDeviceGetsAlone
             OfflineRendererWritesTheSameBlocks
             SoundDeviceThroughSdlDiskDriver)
    if(case STREQUAL "OfflineRendererWritesTheSameBlocks" AND NOT TARGET xmrender)
        continue()
    endif()
    add_test(NAME output.OutputCapture.${case} COMMAND output_capture_tests --gtest_filter=OutputCapture.${case})
    set_tests_properties(output.OutputCapture.${case} PROPERTIES LABELS "unit;tsan" TIMEOUT 300)
endforeach()
