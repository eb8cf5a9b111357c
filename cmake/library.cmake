# The C library, libfernhollow-xm: include/fernhollow/xm.h over the engine.
#   fernhollow-xm          libfernhollow-xm.so.ABI, exporting fhxm_* alone
#   fernhollow-xm-static   libfernhollow-xm.a, exporting fhxm_* alone too
#   fhxmfront              the header's functions alone, for a program that
#                          links the engine with its sound device (fhaudio)
# Both libraries hold the engine's objects, the platform as a program without
# a device or display sees it (platform/offline.cpp) and no resources.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/fernhollow/xm.h FH_XM_ABI_LINE REGEX "^#define FHXM_ABI_VERSION ")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" FH_XM_ABI "${FH_XM_ABI_LINE}")

add_library(fhxmobjects OBJECT ${CMAKE_SOURCE_DIR}/library/xm.cpp)
target_include_directories(fhxmobjects PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
set_target_properties(fhxmobjects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(fhxmobjects PRIVATE -fno-semantic-interposition)
add_library(fhxmstandalone OBJECT ${CMAKE_SOURCE_DIR}/platform/offline.cpp ${CMAKE_SOURCE_DIR}/library/noresources.cpp)
target_include_directories(fhxmstandalone PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(fhxmstandalone PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(FH_XM_OBJECTS $<TARGET_OBJECTS:fhcoreobjects> $<TARGET_OBJECTS:fhxmobjects> $<TARGET_OBJECTS:fhxmstandalone>)
# GCC gives inline variables and the static data of inline functions a
# binding of their own, "unique", that objcopy cannot make local: once their
# section groups are dissolved below, such a name (std::ranges' iter_move,
# emitted without optimisation) would collide with the same name in a
# program that links the archive. As weak names they are made local too.
foreach(objects fhcoreobjects fhxmobjects fhxmstandalone)
    target_compile_options(${objects} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
endforeach()

# The archive is one relocatable object in which every name but fhxm_* is
# made local, as the shared library's export list does for the dynamic
# symbols: a program that links it keeps its own failWith, startThread or
# std::vector instantiations, and cannot reach into the engine. Section
# groups are dissolved first, or the final link could keep a program's copy
# of an inline function and drop the archive's, whose callers name it by a
# symbol that is now local. (Not in the fuzz build: its coverage tables must
# stay as the compiler laid them out, and nothing there is shipped.)
if(FH_FUZZ)
    add_library(fernhollow-xm-static STATIC ${FH_XM_OBJECTS})
else()
    set(FH_XM_HIDDEN ${CMAKE_BINARY_DIR}/library/fernhollow-xm.o)
    add_custom_command(
        OUTPUT ${FH_XM_HIDDEN}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/library
        COMMAND ${CMAKE_LINKER} -r --force-group-allocation -o ${FH_XM_HIDDEN} ${FH_XM_OBJECTS}
        COMMAND ${CMAKE_OBJCOPY} --wildcard --keep-global-symbol=fhxm_* ${FH_XM_HIDDEN}
        DEPENDS fhcoreobjects fhxmobjects fhxmstandalone ${FH_XM_OBJECTS}
        COMMENT "Hiding the engine's names in the C library's archive"
        COMMAND_EXPAND_LISTS
        VERBATIM)
    set_source_files_properties(${FH_XM_HIDDEN} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    add_library(fernhollow-xm-static STATIC ${FH_XM_HIDDEN})
    set_target_properties(fernhollow-xm-static PROPERTIES LINKER_LANGUAGE CXX)
    # Made of one prepared object, the archive no longer tells CMake it is
    # C++: a C program that links it is linked by the C compiler, which
    # needs the C++ runtime named, as pkg-config --static names it.
    target_link_libraries(fernhollow-xm-static INTERFACE stdc++)
endif()
set_target_properties(fernhollow-xm-static PROPERTIES OUTPUT_NAME fernhollow-xm)
target_include_directories(fernhollow-xm-static PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(fernhollow-xm-static PUBLIC Threads::Threads m)

add_library(fernhollow-xm SHARED ${FH_XM_OBJECTS})
set_target_properties(fernhollow-xm PROPERTIES
    VERSION ${FH_XM_ABI}.0.0 SOVERSION ${FH_XM_ABI}
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/library/exports.map)
target_include_directories(fernhollow-xm PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(fernhollow-xm PRIVATE Threads::Threads m)
target_link_options(fernhollow-xm PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/library/exports.map)
# Everything it needs resolved in it or in what it names; the fuzz build's
# coverage counters come from the runtime of the program that loads it.
if(NOT FH_FUZZ)
    target_link_options(fernhollow-xm PRIVATE -Wl,--no-undefined)
endif()

add_library(fhxmfront STATIC $<TARGET_OBJECTS:fhxmobjects>)
target_include_directories(fhxmfront PUBLIC ${CMAKE_SOURCE_DIR}/include)

# The failure reason of platform/failure.h for a program that links the
# library, whose own copy is hidden in it: the tools' steps say why they
# failed through it, and the library's reasons reach them through
# fhxm_last_error() alone.
add_library(fhfailure STATIC ${CMAKE_SOURCE_DIR}/platform/common_failure.cpp)
target_include_directories(fhfailure PRIVATE ${CMAKE_SOURCE_DIR})
