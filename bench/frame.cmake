tq_bench(bench_ini SOURCES bench/ini_bench.cpp LIBS tqcore)
tq_bench(bench_frame_settings
    SOURCES bench/frame_settings_bench.cpp tests/frame/settings_support.cpp tests/frame/settings_files.cpp
    LIBS tqcore)
