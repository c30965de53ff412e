# UI-thread cost of one physical mouse record (raw input, physical-input pause).
tq_bench(bench_raw_input SOURCES bench/raw_input_bench.cpp LIBS tqcore)
