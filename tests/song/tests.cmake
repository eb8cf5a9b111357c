# The show's song: the generator must reproduce the committed asset byte for
# byte, the asset must meet what the show asks of it, and the project's own
# replayer and mixer must play it through without clamping or falling silent.
find_program(FH_PYTHON3 python3)
if(FH_PYTHON3)
    add_test(NAME song.generator_reproduces_asset
             COMMAND ${CMAKE_COMMAND}
                     -DPYTHON=${FH_PYTHON3}
                     -DGENERATOR=${CMAKE_SOURCE_DIR}/assets/make_song.py
                     -DEXPECTED=${CMAKE_SOURCE_DIR}/assets/remix2.xm
                     -DOUTPUT=${CMAKE_BINARY_DIR}/song-test/remix2.xm
                     -P ${CMAKE_SOURCE_DIR}/tests/song/regenerate.cmake)
    add_test(NAME song.asset_meets_requirements
             COMMAND ${FH_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/song/check_song.py
                     ${CMAKE_SOURCE_DIR}/assets/remix2.xm)
    set_tests_properties(song.generator_reproduces_asset song.asset_meets_requirements
                         PROPERTIES LABELS "unit" TIMEOUT 120)
endif()

add_executable(song_tests ${CMAKE_SOURCE_DIR}/tests/song/song_test.cpp)
target_link_libraries(song_tests PRIVATE fhaudio GTest::gtest_main)
target_compile_definitions(song_tests PRIVATE FH_SONG_PATH="${CMAKE_SOURCE_DIR}/assets/remix2.xm")
gtest_discover_tests(song_tests PROPERTIES LABELS "unit" TIMEOUT 300 DISCOVERY_TIMEOUT 60)
