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
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm"
    PROJECT_VERSION_TEXT="${PROJECT_VERSION}")
add_dependencies(library_tests xmrender)
gtest_discover_tests(library_tests TEST_FILTER "-LibraryThreads.*" PROPERTIES LABELS "unit" TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
add_test(NAME library.LibraryThreads COMMAND library_tests --gtest_filter=LibraryThreads.*)
set_tests_properties(library.LibraryThreads PROPERTIES LABELS "unit;tsan" TIMEOUT 300)
# Every allocation of an open and of the first render failed in turn, from
# a C program (tests/library/nomemory.c): no exception reaches it.
add_executable(library_nomemory ${CMAKE_SOURCE_DIR}/tests/library/nomemory.c)
target_link_libraries(library_nomemory PRIVATE fernhollow-xm-static)
set_target_properties(library_nomemory PROPERTIES LINKER_LANGUAGE CXX C_STANDARD 99)
if(FH_SANITIZE MATCHES "address")
    target_compile_definitions(library_nomemory PRIVATE FH_NEW_BYPASSES_MALLOC)
endif()
add_test(NAME library.NoMemory COMMAND library_nomemory ${CMAKE_SOURCE_DIR}/../shared/testdata/xm/mzx-bit_loader.xm)
set_tests_properties(library.NoMemory PROPERTIES LABELS "unit" TIMEOUT 300)

# The listener's controls, the repeat count, the names and header fields,
# opening a file.
add_executable(library_controls_tests ${CMAKE_SOURCE_DIR}/tests/library/controls_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/library/repeat_test.cpp)
target_link_libraries(library_controls_tests PRIVATE fernhollow-xm-static GTest::gtest_main)
target_include_directories(library_controls_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(library_controls_tests PRIVATE
    TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm"
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
gtest_discover_tests(library_controls_tests PROPERTIES LABELS "unit" TIMEOUT 300 DISCOVERY_TIMEOUT 60)

# Seeks against the whole render, at three rates, for the real songs and a
# song built to hold loops, delays, jumps and breaks.
add_executable(library_seek_tests ${CMAKE_SOURCE_DIR}/tests/library/seek_test.cpp)
target_link_libraries(library_seek_tests PRIVATE fernhollow-xm-static GTest::gtest_main)
target_include_directories(library_seek_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(library_seek_tests PRIVATE
    TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm"
    SHOWSONG="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
gtest_discover_tests(library_seek_tests PROPERTIES LABELS "unit" TIMEOUT 300 DISCOVERY_TIMEOUT 60)
