# The Titan One module: a 32-bit program, since the device library exists only
# as a 32-bit build. The x64 build compiles the same sources into a test-only
# twin that the tests drive with a stand-in device library.
set(TQ_TQT1_SOURCES src/titanone/tqt1.cpp src/titanone/joy_map_copy.cpp src/shared/loop_pace.cpp src/titanone/tqt1.rc)
if(NOT TQ_X64)
    tq_program(tqt1 GUI SOURCES ${TQ_TQT1_SOURCES})
elseif(TQ_BUILD_TESTS)
    tq_program(tqt1_x64test GUI SOURCES ${TQ_TQT1_SOURCES})
endif()
