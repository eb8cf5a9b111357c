# Builds the show as one self-contained web page with Debian's emscripten:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
#   cmake --build build-web        # writes build-web/fernhollow.html
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc's optimiser runs on Node.js and needs its parser from Debian's module
# folder, which Node.js does not search by itself.
set(FH_NODE_MODULES /usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${FH_NODE_MODULES})
