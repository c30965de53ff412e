# tqjab's CPU off Java windows and the time of one pass over a Java element.
tq_bench(bench_jab SOURCES bench/jab_bench.cpp tests/jab/restricted_start.cpp LIBS tqjabcore)
add_dependencies(bench_jab tqjab jabbridge_full)
