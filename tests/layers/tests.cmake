# The include check itself, on small trees made by the test: what it lets
# through, what it refuses, and that a refusal ends with status 1.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers.check-layers
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py
                 ${CMAKE_SOURCE_DIR}/scripts/check-layers.py)
set_tests_properties(layers.check-layers PROPERTIES LABELS unit TIMEOUT 60)
