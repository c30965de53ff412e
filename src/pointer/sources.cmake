set(TQ_POINTER_SOURCES
    src/pointer/dwell.cpp
    src/pointer/element_minimal.cpp
    src/pointer/pending.cpp
    src/pointer/watcher.cpp
    src/pointer/injection.cpp
    src/pointer/sample_to_pointer.cpp
)
