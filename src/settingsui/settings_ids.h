// Template ids of the settings pages and the settings dialogs (read by the
// resource compiler too: defines only).
#pragma once
#define IDD_PAGE_SPEED 115
#define IDD_PAGE_KEYBOARD 116
#define IDD_PAGE_SHORTCUTS 117
#define IDD_PAGE_WINDOW 118
#define IDD_PAGE_STARTUP 119
#define IDD_PAGE_INPUT 122
#define IDD_PAGE_SUBACTION 123
#define IDD_PAGE_CLICK 124
#define IDD_PAGE_SCROLL 125
#define IDD_PAGE_SOUND 126
#define IDD_PAGE_PAUSE 128
#define IDD_PAGE_CONTROLLER 129
#define IDD_PAGE_PROFILE 132
#define IDD_SHORTCUT_KEY 130
#define IDD_SHORTCUT_KEY_TOGGLE 134
#define IDD_CONTROLLER_KEYS 138
#define IDI_SETTINGS_SHEET 152
#define IDD_EYE_CLOSE_SPEED 133
#define IDD_EYE_CLOSE_KEYS 144
#define IDD_EYE_CLOSE_PAD 146
#define IDD_VOICE_COMMANDS 140
#define IDD_VOICE_COMMAND 141
