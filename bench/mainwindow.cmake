# UI-thread cost of one physical mouse record (raw input, physical-input pause).
tq_bench(bench_raw_input SOURCES bench/raw_input_bench.cpp LIBS tqcore)
# The pointer engine's hover work over separate shortcut windows (100, ten of
# them stacked transparent ones).
tq_bench(bench_shortcut_hover SOURCES bench/shortcut_hover_bench.cpp src/resources/tq.rc LIBS tqcore)
