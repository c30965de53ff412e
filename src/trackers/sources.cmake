set(TQ_TRACKERS_SOURCES
    src/trackers/pending.cpp
    src/trackers/connect_loop.cpp
    src/trackers/freetrack.cpp
)
