add_executable(module_tests
    ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bounds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/realsongs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/free_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nomemory_test.cpp)
target_link_libraries(module_tests PRIVATE fhaudio GTest::gtest_main)
# The resource stream's message box is seen through a wrapper (stream_test.cpp).
# The loader's allocations, failed one by one (nomemory_test.cpp).
target_link_options(module_tests PRIVATE -Wl,--wrap=_Z14showMessageBoxPKcS0_ -Wl,--wrap=calloc)
target_compile_definitions(module_tests PRIVATE
    FH_TESTDATA_XM="${CMAKE_SOURCE_DIR}/../shared/testdata/xm")
gtest_discover_tests(module_tests PROPERTIES LABELS unit)
# Releasing a song stops playback across threads: also under ThreadSanitizer.
add_test(NAME module.FreeModule.threads COMMAND module_tests --gtest_filter=FreeModule.*)
set_tests_properties(module.FreeModule.threads PROPERTIES LABELS tsan TIMEOUT 120)
