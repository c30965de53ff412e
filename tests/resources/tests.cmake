# The translations against the English table (run without Wine): every
# language file of src/resources/po, and the check itself on a table of the
# faults it must catch.
add_test(NAME resources_translations_check
    COMMAND ${TQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/translations.py check)
add_test(NAME resources_translations_check_test
    COMMAND ${TQ_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/resources/translations_check_test.py)
