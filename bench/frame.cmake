tq_bench(bench_ini SOURCES bench/ini_bench.cpp LIBS tqcore)
tq_bench(bench_frame_settings
    SOURCES bench/frame_settings_bench.cpp tests/frame/settings_support.cpp tests/frame/settings_files.cpp
    LIBS tqcore)
# WM_CLOSE to process end and each shutdown step, with and without UI
# Automation and with a box open.
tq_bench(bench_shutdown SOURCES bench/shutdown_bench.cpp)
add_dependencies(bench_shutdown tq_hooked tquiastandin)
# The supervisor thread's CPU share per mode and the time of one pass.
tq_bench(bench_supervisor SOURCES bench/supervisor_bench.cpp tests/tools/call_counter.cpp LIBS tqcore)
