set(TQ_ACTIONS_SOURCES
    src/actions/pending.cpp
    src/actions/shortcut_table.cpp
)
