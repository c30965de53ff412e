set(TQ_VOICE_SOURCES
    src/voice/command_letters.cpp
    src/voice/voice_table.cpp
    src/voice/voice_execute.cpp
    src/voice/voice_match.cpp
    src/voice/voice_vosk.cpp
    src/voice/pending.cpp
)
