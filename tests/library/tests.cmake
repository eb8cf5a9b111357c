# The C library through its header alone: refusals and their reasons, the
# records, starts and ends, the tick observer, other rates, and the PCM at
# the show's rate against xmrender's. Several songs at once (LibraryThreads)
# also run under ThreadSanitizer. (Plain add_test there: gtest_discover_tests
# splits a list of labels.)
add_executable(library_tests ${CMAKE_SOURCE_DIR}/tests/library/library_test.cpp)
target_link_libraries(library_tests PRIVATE fernhollow-xm-static GTest::gtest_main)
target_include_directories(library_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(library_tests PRIVATE
    XMRENDER="$<TARGET_FILE:xmrender>"
    TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm"
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
add_dependencies(library_tests xmrender)
gtest_discover_tests(library_tests TEST_FILTER "-LibraryThreads.*" PROPERTIES LABELS "unit" TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
add_test(NAME library.LibraryThreads COMMAND library_tests --gtest_filter=LibraryThreads.*)
set_tests_properties(library.LibraryThreads PROPERTIES LABELS "unit;tsan" TIMEOUT 300)

# Seeks against the whole render, at three rates, for the real songs and a
# song built to hold loops, delays, jumps and breaks.
add_executable(library_seek_tests ${CMAKE_SOURCE_DIR}/tests/library/seek_test.cpp)
target_link_libraries(library_seek_tests PRIVATE fernhollow-xm-static GTest::gtest_main)
target_include_directories(library_seek_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(library_seek_tests PRIVATE
    TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm"
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
gtest_discover_tests(library_seek_tests PROPERTIES LABELS "unit" TIMEOUT 300 DISCOVERY_TIMEOUT 60)
