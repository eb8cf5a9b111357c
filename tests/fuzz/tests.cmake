# Fuzz targets (tests/fuzz/<name>_fuzz.cpp), built only in a clang build
# configured with -DFH_FUZZ=ON (the option and the coverage counters of the
# core objects are set where those objects are made); tests/fuzz/stage.sh
# runs them.
if(FH_FUZZ)
    # The SDL parts of the library too, for whatever of them a target reaches.
    target_compile_options(fhaudio PRIVATE -fsanitize=fuzzer-no-link)
    # And the C library's own functions, for the target on its header.
    target_compile_options(fhxmobjects PRIVATE -fsanitize=fuzzer-no-link)

    add_executable(fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds.cpp)
    target_include_directories(fuzz_seeds PRIVATE ${CMAKE_SOURCE_DIR})

    file(GLOB FH_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
    foreach(source ${FH_FUZZ_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        if(name STREQUAL "api_fuzz")
            target_link_libraries(${name} PRIVATE fhxmfront)
        endif()
        target_link_libraries(${name} PRIVATE fhaudio)
    endforeach()
endif()
