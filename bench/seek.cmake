# A seek and fhxm_open against rendering, per song, side by side in one run.
add_executable(bench_seek ${CMAKE_SOURCE_DIR}/bench/seek_bench.c)
target_link_libraries(bench_seek PRIVATE fernhollow-xm-static)
target_compile_definitions(bench_seek PRIVATE FH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
