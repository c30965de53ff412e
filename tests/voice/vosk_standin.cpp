// A stand-in libvosk.dll: the nine C functions the program binds. It appends
// what it is given to the file named by TQ_VOSK_LOG and answers every final
// result with TQ_VOSK_RESULT (UTF-8 JSON). Built once more without
// vosk_recognizer_free (TQ_VOSK_MISSING_FREE) to show a partial library.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
int g_Models = 0;
int g_Recognizers = 0;
std::string g_Result;

void Log(const std::string& line) {
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("TQ_VOSK_LOG", path, MAX_PATH)) return;
    FILE* file = fopen(path, "ab");
    if (!file) return;
    fprintf(file, "%s\n", line.c_str());
    fclose(file);
}
}  // namespace

extern "C" {
__declspec(dllexport) void* vosk_model_new(const char* path) {
    Log(std::string("model_new ") + (path ? path : "(null)"));
    return ++g_Models ? reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + g_Models)) : nullptr;
}
__declspec(dllexport) void vosk_model_free(void*) { Log("model_free"); }
__declspec(dllexport) void* vosk_recognizer_new(void*, float rate) {
    Log("recognizer_new " + std::to_string(static_cast<int>(rate)));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x2000 + ++g_Recognizers));
}
__declspec(dllexport) void* vosk_recognizer_new_grm(void*, float rate, const char* grammar) {
    Log("recognizer_new_grm " + std::to_string(static_cast<int>(rate)) + " " + (grammar ? grammar : "(null)"));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x2000 + ++g_Recognizers));
}
__declspec(dllexport) void vosk_recognizer_set_max_alternatives(void*, int count) {
    Log("set_max_alternatives " + std::to_string(count));
}
__declspec(dllexport) int vosk_recognizer_accept_waveform(void*, const char*, int length) {
    Log("accept " + std::to_string(length));
    return 0;
}
__declspec(dllexport) const char* vosk_recognizer_final_result(void*) {
    char text[4096];
    DWORD n = GetEnvironmentVariableA("TQ_VOSK_RESULT", text, sizeof(text));
    g_Result = n && n < sizeof(text) ? text : "{\n  \"text\" : \"\"\n}";
    Log("final_result");
    return g_Result.c_str();
}
#ifndef TQ_VOSK_MISSING_FREE
__declspec(dllexport) void vosk_recognizer_free(void*) { Log("recognizer_free"); }
#endif
__declspec(dllexport) void vosk_set_log_level(int level) { Log("set_log_level " + std::to_string(level)); }
}
