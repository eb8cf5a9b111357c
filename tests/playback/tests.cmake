# Song playback: the sequencer and the effects through small songs built in
# code, the block mixer, the engine, and the offline renderer run as a program.
add_executable(playback_tests
    ${CMAKE_SOURCE_DIR}/tests/playback/sequencer_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/playback/effects_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/playback/blockmix_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/playback/xmrender_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/playback/engine_test.cpp)
target_link_libraries(playback_tests PRIVATE fhaudio GTest::gtest_main)
target_compile_definitions(playback_tests PRIVATE
    XMRENDER="$<TARGET_FILE:xmrender>"
    TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm"
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
add_dependencies(playback_tests xmrender)
gtest_discover_tests(playback_tests PROPERTIES LABELS "unit" TIMEOUT 300 DISCOVERY_TIMEOUT 60)
# Two players on two threads at once, also under ThreadSanitizer. (Plain
# add_test: gtest_discover_tests splits a list of labels.)
add_executable(engine_thread_tests ${CMAKE_SOURCE_DIR}/tests/playback/threads_test.cpp)
target_link_libraries(engine_thread_tests PRIVATE fhaudio GTest::gtest_main)
target_compile_definitions(engine_thread_tests PRIVATE TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm")
add_test(NAME playback.EngineThreads COMMAND engine_thread_tests)
set_tests_properties(playback.EngineThreads PROPERTIES LABELS "unit;tsan" TIMEOUT 300)
