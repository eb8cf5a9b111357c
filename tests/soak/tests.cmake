# Stress songs played for hours of song time through the replayer and the
# block mixer (label soak: the plain build only), and for ten minutes of
# song time under the sanitizers (label unit); the inputs that once made a
# fuzz target fail, replayed through load and play.
add_executable(soak_tests ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp)
target_link_libraries(soak_tests PRIVATE fhaudio GTest::gtest)
# Six hours in two processes of three songs' worth each way, so that the
# long run takes both cores.
foreach(part 1 2)
    add_test(NAME soak.SixHoursOfSongTime.part${part}of2 COMMAND soak_tests --song-minutes=360 --part=${part}/2)
    set_tests_properties(soak.SixHoursOfSongTime.part${part}of2 PROPERTIES LABELS soak TIMEOUT 600)
endforeach()
add_test(NAME soak.TenMinutesOfSongTime COMMAND soak_tests --song-minutes=10)
set_tests_properties(soak.TenMinutesOfSongTime PROPERTIES LABELS unit TIMEOUT 900)

add_executable(fuzz_regression_tests ${CMAKE_CURRENT_LIST_DIR}/regressions_test.cpp)
target_link_libraries(fuzz_regression_tests PRIVATE fhaudio GTest::gtest_main)
target_compile_definitions(fuzz_regression_tests PRIVATE
    FH_REGRESSIONS="${CMAKE_SOURCE_DIR}/tests/fuzz/regressions")
gtest_discover_tests(fuzz_regression_tests PROPERTIES LABELS unit)

# The device's byte count wrapping after 2^32 bytes, through the test device;
# it runs the streaming thread, so it also runs under ThreadSanitizer.
add_executable(bytewrap_tests ${CMAKE_CURRENT_LIST_DIR}/bytewrap_test.cpp)
target_link_libraries(bytewrap_tests PRIVATE fhaudio GTest::gtest_main)
add_test(NAME soak.DeviceByteCountWrap COMMAND bytewrap_tests)
set_tests_properties(soak.DeviceByteCountWrap PROPERTIES LABELS "unit;tsan" TIMEOUT 120)

add_executable(hostile_bounds_tests ${CMAKE_CURRENT_LIST_DIR}/bounds_test.cpp)
target_link_libraries(hostile_bounds_tests PRIVATE fhaudio GTest::gtest_main)
gtest_discover_tests(hostile_bounds_tests PROPERTIES LABELS unit)
