# tqsvc: the eye-gaze device service (x64 only). Its code is a library so that
# the tests link exactly what ships.
if(TQ_X64)
    add_library(tqsvccore STATIC
        src/service/eye_gaze_device.cpp
        src/service/eye_gaze_service.cpp
        ${TQ_SHARED_SOURCES})
    tq_common_options(tqsvccore)
    target_include_directories(tqsvccore PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tqsvccore PUBLIC cfgmgr32 setupapi advapi32 shell32 winmm)

    tq_program(tqsvc WMAIN
        SOURCES src/service/main.cpp src/service/tqsvc.rc
        LIBS tqsvccore)
    set_source_files_properties(src/service/tqsvc.rc PROPERTIES
        COMPILE_FLAGS "-I${CMAKE_SOURCE_DIR}/src/service" OBJECT_DEPENDS ${TQ_RELEASE_HEADERS}/tq_version.h)
endif()
