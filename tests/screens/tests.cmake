# The real show on the screens people have (tests/screens/screens.sh); the
# mode-check cases preload tests/faults/listmode.cpp. Plain build only.
if(NOT FH_SANITIZE)
    foreach(case desktop window mode-switch mode-missing mode-small mode-not-taken mode-height
                 mode-desktop-differs no-display no-gl window-too-large window-destroyed shared-memory)
        add_test(NAME screens.${case}
                 COMMAND bash ${CMAKE_SOURCE_DIR}/tests/screens/screens.sh ${case}
                         $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient> $<TARGET_FILE:faults_listmode>)
        set_tests_properties(screens.${case} PROPERTIES LABELS system TIMEOUT 300)
    endforeach()
    add_executable(presentframe ${CMAKE_SOURCE_DIR}/tests/screens/presentframe.cpp)
    target_link_libraries(presentframe PRIVATE fhgfx fhaudio)
    foreach(case frame frame-linear)
        add_test(NAME screens.${case}
                 COMMAND bash ${CMAKE_SOURCE_DIR}/tests/screens/screens.sh ${case}
                         $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient> $<TARGET_FILE:presentframe>
                         $<TARGET_FILE:showframe>)
        set_tests_properties(screens.${case} PROPERTIES LABELS system TIMEOUT 300)
    endforeach()
endif()

# The show on weston, nested in Xvfb: through SDL's Wayland driver and
# through XWayland, and the mode change it cannot have there.
if(NOT FH_SANITIZE)
    foreach(case wayland xwayland wayland-mode-switch xwayland-mode-switch)
        add_test(NAME screens.${case}
                 COMMAND bash ${CMAKE_SOURCE_DIR}/tests/screens/wayland.sh ${case}
                         $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient>)
        set_tests_properties(screens.${case} PROPERTIES LABELS system TIMEOUT 300)
    endforeach()
endif()

# The show under a window manager (openbox on Xvfb): its window destroyed
# from outside, a quit signal while the window goes, and the show minimised;
# SHOWWATCH, preloaded, logs each frame drawn and presented.
if(NOT FH_SANITIZE)
    add_library(showwatch MODULE ${CMAKE_SOURCE_DIR}/tests/screens/showwatch.cpp)
    target_link_libraries(showwatch PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
    foreach(case wm-windowclose wm-signal-while-closing wm-minimise)
        add_test(NAME screens.${case}
                 COMMAND bash ${CMAKE_SOURCE_DIR}/tests/screens/wm.sh ${case}
                         $<TARGET_FILE:fernhollow> $<TARGET_FILE:xclient> $<TARGET_FILE:showwatch>)
        set_tests_properties(screens.${case} PROPERTIES LABELS system TIMEOUT 300)
    endforeach()
endif()
