# The service: added delay of forwarding a gaze record to the eye-gaze device.
if(TQ_X64)
    tq_bench(bench_service_forward SOURCES bench/service_forward_bench.cpp LIBS tqsvccore)
endif()
