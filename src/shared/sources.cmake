set(TQ_SHARED_SOURCES
    src/shared/device_state.cpp
    src/shared/entries.cpp
    src/shared/loop_pace.cpp
    src/shared/monitor_edid.cpp
    src/shared/rights.cpp
    src/shared/shared_file.cpp
)
