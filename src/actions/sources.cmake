set(TQ_ACTIONS_SOURCES
    src/actions/pending.cpp
)
