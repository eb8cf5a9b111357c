# The picture: meshes, textures, overlays and the frame timeline. The unit
# tests need no GL context; the system tests draw through Mesa under Xvfb,
# in process and through the showframe tool.
add_executable(show_tests
    ${CMAKE_CURRENT_LIST_DIR}/mesh_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/textures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timeline_test.cpp)
target_link_libraries(show_tests PRIVATE fhgfx GTest::gtest_main)
gtest_discover_tests(show_tests PROPERTIES LABELS unit)

if(PNG_FOUND AND TARGET showframe)
    add_executable(show_system_tests
        ${CMAKE_CURRENT_LIST_DIR}/gl_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/showframe_test.cpp)
    target_link_libraries(show_system_tests PRIVATE fhgfx PNG::PNG GTest::gtest_main)
    target_compile_definitions(show_system_tests PRIVATE SHOWFRAME="$<TARGET_FILE:showframe>")
    add_dependencies(show_system_tests showframe)
    add_test(NAME show.system
        COMMAND xvfb-run -a -s "-screen 0 640x480x24" $<TARGET_FILE:show_system_tests>)
    set_tests_properties(show.system PROPERTIES LABELS system
        ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;SDL_AUDIODRIVER=dummy" TIMEOUT 300)
endif()
