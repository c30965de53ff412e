set(TQ_FRAME_SOURCES
    src/frame/at_mode.cpp
    src/frame/pending.cpp
    src/frame/process_setup.cpp
    src/frame/startup.cpp
    src/frame/startup_decisions.cpp
)
