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

# The yardstick of the start-up and memory benchmarks: a window and nothing
# else, linked with the window library alone (its memory report binds what it
# needs at run time).
add_executable(tqbarewindow bench/bare_window.cpp tests/tools/memory_report.cpp)
tq_common_options(tqbarewindow)
target_include_directories(tqbarewindow PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tqbarewindow PRIVATE user32)
target_link_options(tqbarewindow PRIVATE -mwindows -municode)

# Start to the visible bar, step by step, beside the bare window program.
tq_bench(bench_startup SOURCES bench/startup_bench.cpp)
add_dependencies(bench_startup tq tq_hooked tqbarewindow tquiastandin)
# Memory of the running program with a tracker, per module and heap, beside
# the bare window program.
tq_bench(bench_memory SOURCES bench/memory_bench.cpp)
add_dependencies(bench_memory tq tq_hooked tqbarewindow tquiastandin barefollower)

# Further benchmarks: bench/<folder>.cmake, one per subsystem folder.
foreach(folder frame pointer trackers actions mainwindow settingsui voice shared service ble jab titanone)
    if(EXISTS ${CMAKE_SOURCE_DIR}/bench/${folder}.cmake)
        include(bench/${folder}.cmake)
    endif()
endforeach()
