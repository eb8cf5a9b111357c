# The real show through lost sound servers and displays and a day of show
# clock sped up from outside (tests/faults/faults.sh). Plain build only: the
# show runs as shipped.
if(NOT FH_SANITIZE)
    # Preloaded into the show by tests/screens/: a display that lists 640x480
    # and cannot take it.
    add_library(faults_listmode MODULE ${CMAKE_SOURCE_DIR}/tests/faults/listmode.cpp)
    target_link_libraries(faults_listmode PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
    add_executable(pcmwatch ${CMAKE_SOURCE_DIR}/tests/faults/pcmwatch.cpp)

    set(FH_FAULTS_SCRIPT ${CMAKE_SOURCE_DIR}/tests/faults/faults.sh)
    foreach(case sound-killed sound-unloaded sound-none display-lost)
        add_test(NAME faults.${case}
                 COMMAND bash ${FH_FAULTS_SCRIPT} ${case} $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient>)
    endforeach()
    add_test(NAME faults.day
             COMMAND bash ${FH_FAULTS_SCRIPT} day $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient>
                     $<TARGET_FILE:pcmwatch>)
    set_tests_properties(faults.sound-killed faults.sound-unloaded faults.sound-none
                         faults.display-lost
                         PROPERTIES LABELS system TIMEOUT 300)
    # The long run keeps both cores busy for over a minute (the renderer, the
    # streaming thread mixing hundreds of times faster than real time, the
    # device's loop): alone, so that other tests' bounds, such as a key press
    # answered within a second, are not measured under its load.
    set_tests_properties(faults.day PROPERTIES LABELS system TIMEOUT 400 RUN_SERIAL TRUE)
endif()
