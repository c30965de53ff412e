set(TQ_TRACKERS_SOURCES
    src/trackers/eye_control.cpp
    src/trackers/pending.cpp
    src/trackers/face_packets.cpp
    src/trackers/face_tracking.cpp
    src/trackers/connect_loop.cpp
    src/trackers/freetrack.cpp
)
