# Voice commands: the table and its settings section, program-command letters.
tq_gtest(voice_table_test SOURCES tests/voice/table_test.cpp tests/frame/frame_test_files.cpp src/resources/tq.rc
         LIBS tqcore)
# Matching and carrying out commands over outputs that log what they get.
tq_gtest(voice_execute_test SOURCES tests/voice/execute_test.cpp LIBS tqcore)
