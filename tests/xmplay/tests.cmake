# xmplay run as a program: on SDL's disk driver against xmrender's render,
# and on a pseudo-terminal for the view, the keys and the ways out.
if(NOT FH_SANITIZE AND TARGET xmplay AND TARGET xmrender)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(case songs-on-disk song-end jump-and-pause view-heard view-mixing ways-out errors)
        add_test(NAME xmplay.${case}
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/xmplay/xmplay_test.py ${case}
                         $<TARGET_FILE:xmplay> $<TARGET_FILE:xmrender> ${CMAKE_SOURCE_DIR}/../shared/testdata/xm)
        set_tests_properties(xmplay.${case} PROPERTIES LABELS system TIMEOUT 120)
    endforeach()
endif()
