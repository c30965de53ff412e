tq_bench(bench_ini SOURCES bench/ini_bench.cpp LIBS tqcore)
