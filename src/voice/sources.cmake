set(TQ_VOICE_SOURCES
    src/voice/pending.cpp
)
