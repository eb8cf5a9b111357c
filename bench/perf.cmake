# Start-up parts: the mesh set and the pre-mix of the ring, timed on their
# own (bench/startup.sh runs it beside the whole show's start-up).
add_executable(startup_parts ${CMAKE_SOURCE_DIR}/bench/startup_parts.cpp)
target_link_libraries(startup_parts PRIVATE fhxmfront fhgfx fhaudio)
