tq_bench(bench_pointer SOURCES bench/pointer_bench.cpp LIBS tqcore)
