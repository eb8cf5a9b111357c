# Song playback: the sequencer and the effects through small songs built in
# code, the block mixer, and the offline renderer.
add_executable(playback_tests
    ${CMAKE_SOURCE_DIR}/tests/playback/sequencer_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/playback/effects_test.cpp)
target_link_libraries(playback_tests PRIVATE fhaudio GTest::gtest_main)
gtest_discover_tests(playback_tests PROPERTIES LABELS "unit" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
