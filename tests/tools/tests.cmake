# What the command-line tools share: numbers, files written through a
# temporary name, the write-all loop, the clock's text.
add_executable(toolkit_tests ${CMAKE_SOURCE_DIR}/tests/tools/toolkit_test.cpp)
target_link_libraries(toolkit_tests PRIVATE fhtools fernhollow-xm-static GTest::gtest_main)
gtest_discover_tests(toolkit_tests PROPERTIES LABELS "unit" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
