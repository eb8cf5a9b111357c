# The C library, libfernhollow-xm: include/fernhollow/xm.h over the engine.
#   fernhollow-xm          libfernhollow-xm.so.ABI, exporting fhxm_* alone
#   fernhollow-xm-static   libfernhollow-xm.a, what the tools link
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

add_library(fernhollow-xm-static STATIC ${FH_XM_OBJECTS})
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
