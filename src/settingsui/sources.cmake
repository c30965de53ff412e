set(TQ_SETTINGSUI_SOURCES
    src/settingsui/key_to_pad.cpp
    src/settingsui/pending.cpp
)
