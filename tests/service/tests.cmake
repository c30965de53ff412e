# The service's own logic against stand-ins, and the service under Wine's
# Service Control Manager. Tests that install the service, use its request
# file or create its shared memory hold the "tqsvc" lock.
tq_program(tqsvc_hooked WMAIN SOURCES tests/service/tqsvc_hooked.cpp LIBS tqsvccore)

tq_gtest(service_logic_test LOCKS tqsvc
    SOURCES tests/service/service_logic_test.cpp
    LIBS tqsvccore)
# About three thousand files, each opened and checked through its handle (a
# dozen wineserver calls each): 50-90 s beside a load of 20 on 8 cores, 95 s
# on two cores beside a busy loop.
tq_gtest(service_request_fuzz_test TIMEOUT 300
    SOURCES tests/service/request_fuzz_test.cpp
    LIBS tqsvccore)
tq_gtest(service_scm_test LOCKS tqsvc TIMEOUT 180
    SOURCES tests/service/service_scm_test.cpp
    LIBS tqsvccore)
add_dependencies(service_scm_test tqsvc tqsvc_hooked)
# The installed service follows the machine-wide settings mirror, which every
# program start and many settings tests write: nothing runs beside it in its
# session, which its "tqsvc" lock gives it (the mirror is its prefix's).

# An ordinary user's race of hard links against the machine-wide folder, and
# the service loop over a folder that user may change.
tq_program(tqlinkracer WMAIN SOURCES tests/service/link_racer.cpp)
tq_gtest(service_request_folder_test LOCKS tqsvc TIMEOUT 480
    SOURCES tests/service/request_folder_test.cpp
    LIBS tqsvccore APART RequestFolder.LinksSwappedInNeverLeadTheServiceOutOfTheFolder)
add_dependencies(service_request_folder_test tqlinkracer)
