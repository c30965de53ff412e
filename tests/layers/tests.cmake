# The layers of src/ (run without Wine): no include runs from a lower layer to
# a higher one beyond those scripts/layers.py lists, and the check itself on
# includes added to a copy of src/.
add_test(NAME layers_include_check
    COMMAND ${TQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/layers.py check)
add_test(NAME layers_include_check_test
    COMMAND ${TQ_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/layers/layers_check_test.py)
