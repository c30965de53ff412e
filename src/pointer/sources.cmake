set(TQ_POINTER_SOURCES
    src/pointer/pending.cpp
    src/pointer/injection.cpp
    src/pointer/sample_to_pointer.cpp
)
