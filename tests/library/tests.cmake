# The C library through its header alone: refusals and their reasons, the
# records, starts and ends, the tick observer, other rates, and the PCM at
# the show's rate against xmrender's.
add_executable(library_tests ${CMAKE_SOURCE_DIR}/tests/library/library_test.cpp)
target_link_libraries(library_tests PRIVATE fernhollow-xm-static GTest::gtest_main)
target_include_directories(library_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(library_tests PRIVATE
    XMRENDER="$<TARGET_FILE:xmrender>"
    TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm"
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
add_dependencies(library_tests xmrender)
gtest_discover_tests(library_tests PROPERTIES LABELS "unit" TIMEOUT 300 DISCOVERY_TIMEOUT 60)
