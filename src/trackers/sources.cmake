set(TQ_TRACKERS_SOURCES
    src/trackers/pending.cpp
)
