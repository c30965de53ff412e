# A stand-in for the Java Access Bridge module that logs its argument and
# writes one shared block; never shipped.
tq_program(tqjab_standin WMAIN SOURCES tests/jab/tqjab_standin.cpp)
