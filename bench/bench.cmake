# Benchmarks print figures; they are not timed tests. Run them with
# scripts/bench.sh.
function(tq_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    tq_common_options(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${B_LIBS} tqtestsupport ${TQ_SYSTEM_LIBS})
    target_link_options(${name} PRIVATE -municode)
endfunction()

tq_bench(bench_startup SOURCES bench/startup_bench.cpp)
add_dependencies(bench_startup tq)

# Further benchmarks: bench/<folder>.cmake, one per subsystem folder.
foreach(folder frame pointer trackers actions mainwindow settingsui voice shared service ble jab titanone)
    if(EXISTS ${CMAKE_SOURCE_DIR}/bench/${folder}.cmake)
        include(bench/${folder}.cmake)
    endif()
endforeach()
