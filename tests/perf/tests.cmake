# No allocation where it hurts: the block mixer and the streaming thread
# (unit), and the frame under Mesa's software renderer (system). The test
# binaries count the program's own allocations: global operator new, and the
# malloc family wrapped at link time.
set(FH_ALLOCATION_WRAPS
    -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc
    -Wl,--wrap=aligned_alloc -Wl,--wrap=posix_memalign)

add_executable(perf_stream_tests
    ${CMAKE_CURRENT_LIST_DIR}/allocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_alloc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversion_test.cpp)
target_link_libraries(perf_stream_tests PRIVATE fhaudio GTest::gtest_main)
target_link_options(perf_stream_tests PRIVATE ${FH_ALLOCATION_WRAPS})
target_compile_definitions(perf_stream_tests PRIVATE
    FH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FH_TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata/xm")
# The streaming thread's test also runs under ThreadSanitizer. (Plain
# add_test: gtest_discover_tests splits a list of labels.)
add_test(NAME perf.StreamingThreadAllocations
    COMMAND perf_stream_tests --gtest_filter=StreamingThreadAllocations.*)
set_tests_properties(perf.StreamingThreadAllocations PROPERTIES LABELS "unit;tsan" TIMEOUT 300)
add_test(NAME perf.BlockAllocations
    COMMAND perf_stream_tests --gtest_filter=AllocationCounter.*:RealSongs/MixBlockAllocations.*:PcmConversion.*)
set_tests_properties(perf.BlockAllocations PROPERTIES LABELS unit TIMEOUT 600)

add_executable(perf_frame_tests
    ${CMAKE_CURRENT_LIST_DIR}/allocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_alloc_test.cpp)
target_link_libraries(perf_frame_tests PRIVATE fhgfx GTest::gtest_main)
target_link_options(perf_frame_tests PRIVATE ${FH_ALLOCATION_WRAPS})
add_test(NAME perf.FrameAllocations
    COMMAND xvfb-run -a -s "-screen 0 640x480x24" $<TARGET_FILE:perf_frame_tests>)
set_tests_properties(perf.FrameAllocations PROPERTIES LABELS system
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;SDL_AUDIODRIVER=dummy" TIMEOUT 300)
