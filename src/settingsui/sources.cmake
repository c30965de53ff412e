set(TQ_SETTINGSUI_SOURCES
    src/settingsui/pending.cpp
)
