# tqjab: the Java Access Bridge module, x64 for 64-bit Java and the same
# sources built for i686 for 32-bit Java (the x64 build starts it). On x64 the
# code is a library so that the tests link exactly what ships.
set(TQ_JAB_SOURCES src/jab/bridge.cpp src/jab/module.cpp src/shared/loop_pace.cpp src/shared/rights.cpp)
if(TQ_X64)
    add_library(tqjabcore STATIC ${TQ_JAB_SOURCES})
    tq_common_options(tqjabcore)
    target_include_directories(tqjabcore PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tqjabcore PUBLIC shell32 shlwapi user32 advapi32 winmm)
    tq_program(tqjab GUI SOURCES src/jab/main.cpp src/jab/tqjab.rc LIBS tqjabcore)
else()
    tq_program(tqjab GUI SOURCES src/jab/main.cpp ${TQ_JAB_SOURCES} src/jab/tqjab.rc)
endif()
