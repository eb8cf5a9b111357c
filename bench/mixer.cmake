# The voice mixer against a frame-by-frame loop, in voice-frames per second.
add_executable(bench_mixer ${CMAKE_SOURCE_DIR}/bench/mixer_bench.cpp)
target_link_libraries(bench_mixer PRIVATE fhaudio benchmark::benchmark)
target_compile_definitions(bench_mixer PRIVATE FH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
