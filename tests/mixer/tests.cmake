# The voice mixer, on small samples built in the tests (also under ASan/UBSan).
add_executable(mixer_tests ${CMAKE_SOURCE_DIR}/tests/mixer/mixer_test.cpp)
target_link_libraries(mixer_tests PRIVATE fhaudio GTest::gtest_main)
gtest_discover_tests(mixer_tests PROPERTIES LABELS "unit" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
