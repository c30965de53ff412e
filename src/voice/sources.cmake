set(TQ_VOICE_SOURCES
    src/voice/pending.cpp
    src/voice/speech_install.cpp
)
