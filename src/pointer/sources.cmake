set(TQ_POINTER_SOURCES
    src/pointer/pending.cpp
)
