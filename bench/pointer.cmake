# CPU time of the program with an idle pointer, trackerless, under Wine.
tq_bench(bench_watcher_cpu SOURCES bench/watcher_cpu_bench.cpp)
add_dependencies(bench_watcher_cpu tq tq_hooked tquiastandin tqtarget)
tq_bench(bench_pointer SOURCES bench/pointer_bench.cpp LIBS tqcore)
# Frame to pointer move with default settings, with and without UI Automation
# (a FreeTrack source, a face app over UDP), beside a bare follower.
tq_program(barefollower WMAIN SOURCES bench/bare_follower.cpp)
tq_bench(bench_pointer_lag SOURCES bench/pointer_lag_bench.cpp)
target_link_libraries(bench_pointer_lag PRIVATE ws2_32)
add_dependencies(bench_pointer_lag tq tquiastandin barefollower)
tq_bench(bench_cursor_mirror SOURCES bench/cursor_mirror_bench.cpp LIBS tqcore)
