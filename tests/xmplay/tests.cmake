# xmplay run as a program: on SDL's disk driver against xmrender's render,
# and on a pseudo-terminal for the view, the keys and the ways out. Under
# ThreadSanitizer one of them runs again: the view reading what the
# streaming thread notes, a pause and a jump, with the sound checked.
set(FH_XMPLAY_CASES)
if(NOT FH_SANITIZE)
    set(FH_XMPLAY_CASES songs-on-disk song-end jump-and-pause view-heard view-mixing ways-out errors keys
        refused-render seek)
    set(FH_XMPLAY_LABELS system)
elseif(FH_SANITIZE MATCHES "thread")
    set(FH_XMPLAY_CASES jump-and-pause)
    set(FH_XMPLAY_LABELS tsan)
endif()
if(FH_XMPLAY_CASES AND TARGET xmplay AND TARGET xmrender)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(case ${FH_XMPLAY_CASES})
        add_test(NAME xmplay.${case}
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/xmplay/xmplay_test.py ${case}
                         $<TARGET_FILE:xmplay> $<TARGET_FILE:xmrender> ${CMAKE_SOURCE_DIR}/../shared/testdata/xm)
        set_tests_properties(xmplay.${case} PROPERTIES LABELS ${FH_XMPLAY_LABELS} TIMEOUT 120)
    endforeach()
    if("refused-render" IN_LIST FH_XMPLAY_CASES)
        # An allocation of the first render's size failed, through the C
        # runtime, in the program as it ships.
        add_library(failsize SHARED ${CMAKE_SOURCE_DIR}/tests/xmplay/failsize.c)
        set_tests_properties(xmplay.refused-render PROPERTIES ENVIRONMENT FH_FAIL_LIBRARY=$<TARGET_FILE:failsize>)
    endif()
endif()
