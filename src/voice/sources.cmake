set(TQ_VOICE_SOURCES
    src/voice/command_letters.cpp
    src/voice/voice_table.cpp
    src/voice/pending.cpp
)
