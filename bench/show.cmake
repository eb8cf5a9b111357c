# Picture benchmarks: mesh generation and morph without GL; a whole frame
# against a frame that only clears, under whatever GL the display offers
# (run by hand: xvfb-run -a -s "-screen 0 640x480x24" build/show_bench,
# with LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer).
add_executable(show_bench ${CMAKE_CURRENT_LIST_DIR}/show_bench.cpp)
target_link_libraries(show_bench PRIVATE fhgfx benchmark::benchmark)

# The desktop show's scaled present against drawing the frame (bench/present.sh).
add_executable(present_bench ${CMAKE_CURRENT_LIST_DIR}/present_bench.cpp)
target_link_libraries(present_bench PRIVATE fhgfx benchmark::benchmark)

# The show's frame rate full screen against --window 1 on the same screen
# (bench/pace.sh).
add_executable(pace_bench ${CMAKE_CURRENT_LIST_DIR}/pace_bench.cpp)
target_link_libraries(pace_bench PRIVATE fhgfx)
