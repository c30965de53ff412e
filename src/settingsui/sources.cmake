set(TQ_SETTINGSUI_SOURCES
    src/settingsui/hotkey_dialog.cpp
    src/settingsui/key_combos.cpp
    src/settingsui/key_to_pad.cpp
    src/settingsui/pending.cpp
    src/settingsui/settings_sheet.cpp
)
