# The Titan One module's rounds per second (its x64 twin and the stand-in
# device library): the pass-through writes the device once a round.
if(TQ_X64 AND TQ_BUILD_TESTS)
    tq_bench(bench_titanone_loop SOURCES bench/titanone_loop_bench.cpp)
    add_dependencies(bench_titanone_loop tqt1_x64test gcdapi)
endif()
