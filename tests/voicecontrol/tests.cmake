add_executable(voicecontrol_tests
    ${CMAKE_CURRENT_LIST_DIR}/state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/envelope_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/autovibrato_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pitch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators_test.cpp)
target_link_libraries(voicecontrol_tests PRIVATE fhaudio GTest::gtest_main)
gtest_discover_tests(voicecontrol_tests PROPERTIES LABELS unit)
