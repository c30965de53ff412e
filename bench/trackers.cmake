tq_bench(bench_face_parse SOURCES bench/face_bench.cpp LIBS tqcore)
