# The speech installation's tables and model search; the model folders of the
# user are shared with the download tests.
tq_gtest(voice_speech_install_test LOCKS vosk_models SOURCES tests/voice/speech_install_test.cpp LIBS tqcore)
