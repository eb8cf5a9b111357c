# The whole program end to end, under a virtual X server: pictures, the
# sound handed to the device against xmrender's rendering, the ways out, and
# the headless run of run.sh. In a build with AddressSanitizer only the leak
# checks of the orderly end are registered; tests/endtoend/stage.sh runs them
# in the build-asan that test.sh makes.
set(FH_ENDTOEND_SHOW ${CMAKE_SOURCE_DIR}/tests/endtoend/show.sh)
if(FH_SANITIZE MATCHES "address")
    add_test(NAME endtoend.leaks
             COMMAND bash ${FH_ENDTOEND_SHOW} leaks $<TARGET_FILE:fernhollow>
                     ${CMAKE_SOURCE_DIR}/tests/endtoend/lsan.supp)
    add_test(NAME endtoend.song-freed
             COMMAND bash ${FH_ENDTOEND_SHOW} song-freed $<TARGET_FILE:fernhollow>)
    set_tests_properties(endtoend.leaks endtoend.song-freed PROPERTIES LABELS "system;leaks" TIMEOUT 300)
elseif(NOT FH_SANITIZE)
    add_test(NAME endtoend.show
             COMMAND bash ${FH_ENDTOEND_SHOW} show $<TARGET_FILE:fernhollow> $<TARGET_FILE:xmrender>
                     ${FH_SONG})
    add_test(NAME endtoend.headless
             COMMAND bash ${FH_ENDTOEND_SHOW} headless ${CMAKE_SOURCE_DIR} $<TARGET_FILE:fernhollow>)
    set_tests_properties(endtoend.show endtoend.headless PROPERTIES LABELS system TIMEOUT 300)
endif()
