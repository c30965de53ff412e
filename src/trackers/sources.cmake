set(TQ_TRACKERS_SOURCES
    src/trackers/pending.cpp
    src/trackers/face_packets.cpp
    src/trackers/face_tracking.cpp
)
