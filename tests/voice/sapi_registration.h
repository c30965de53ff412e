// The test SAPI stand-in registered in the prefix in place of Wine's classes
// for a test's life (the program and the test process then create it), with
// a recogniser, an audio input and a recognition profile token; the voice
// object logs what it speaks.
#pragma once
#include <windows.h>
#include <shlwapi.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Registration walks this list and puts the same DLL path under each id's InprocServer32 key, so
// an id added here is redirected and later put back with no other change.
const wchar_t* const kClassIds[] = {L"{41B89B6B-9399-11D2-9623-00C04F8EE628}",
                                    L"{A910187F-0C7A-45AC-92CC-59EDAFB77B53}",
                                    L"{EF411752-3736-4CB4-9C8C-8EF4CCB58EFE}",
                                    L"{96749377-3391-11D2-9EE3-00C04F797396}"};
// These paths carry no root: the caller adds it, as a key handle for SetText or as leading text in
// a token id.
const wchar_t kRecognizers[] = L"SOFTWARE\\Microsoft\\Speech\\Recognizers";
const wchar_t kAudio[] = L"SOFTWARE\\Microsoft\\Speech\\AudioInput";
const wchar_t kProfiles[] = L"SOFTWARE\\Microsoft\\Speech\\RecoProfiles";

// Returns void because ASSERT_EQ needs it; a failed create is recorded and ends this call only,
// not the caller.
void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    // The byte count takes in the terminating null: "809;409" is 7 characters, so 16 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The stand-in's classes in place of Wine's for the test's life; Wine's
// registrations come back afterwards.
struct Registration {
    std::vector<std::pair<std::wstring, std::wstring>> previous;
    Registration() {
        wchar_t bin[MAX_PATH];
        GetModuleFileNameW(nullptr, bin, MAX_PATH);
        PathRemoveFileSpecW(bin);
        std::wstring dll = std::wstring(bin) + L"\\tqsapistandin.dll";
        for (const wchar_t* id : kClassIds) {
            std::wstring path = std::wstring(L"Software\\Classes\\CLSID\\") + id + L"\\InprocServer32";
            wchar_t old[MAX_PATH] = L"";
            DWORD size = sizeof(old);
            // Read before SetText overwrites the value. An id with no registration leaves old
            // empty, which tells the destructor to delete the key rather than restore it.
            RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old, &size);
            previous.push_back({path, old});
            SetText(HKEY_LOCAL_MACHINE, path, nullptr, dll);
            SetText(HKEY_LOCAL_MACHINE, path, L"ThreadingModel", L"Both");
        }
        std::wstring token = std::wstring(kRecognizers) + L"\\Tokens\\TQTest";
        SetText(HKEY_LOCAL_MACHINE, token, nullptr, L"Test recogniser");
        SetText(HKEY_LOCAL_MACHINE, token + L"\\Attributes", L"Language", L"809;409");
        // A recogniser for French alone (40C) beside TQTest's 809;409, so that choosing by
        // language shows in the log.
        std::wstring other = std::wstring(kRecognizers) + L"\\Tokens\\AAFrench";
        SetText(HKEY_LOCAL_MACHINE, other + L"\\Attributes", L"Language", L"40C");
        SetText(HKEY_LOCAL_MACHINE, std::wstring(kAudio) + L"\\Tokens\\TQMic", nullptr, L"Test microphone");
        // The default is named by its full id, root included, which the log repeats when the input
        // is set.
        SetText(HKEY_LOCAL_MACHINE, kAudio, L"DefaultTokenId",
                std::wstring(L"HKEY_LOCAL_MACHINE\\") + kAudio + L"\\Tokens\\TQMic");
        SetText(HKEY_CURRENT_USER, std::wstring(kProfiles) + L"\\Tokens\\TQProfile", nullptr, L"Test profile");
    }
    // Runs also when a failed ASSERT leaves the test early, since the tests hold this as a local.
    ~Registration() {
        for (auto& [path, old] : previous) {
            // Cutting the suffix leaves CLSID\{id}, so the delete takes the whole class key and
            // not just its subkey.
            std::wstring classKey = path.substr(0, path.size() - wcslen(L"\\InprocServer32"));
            if (old.empty())
                RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKey.c_str());
            else
                SetText(HKEY_LOCAL_MACHINE, path, nullptr, old);
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kRecognizers) + L"\\Tokens\\TQTest").c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kRecognizers) + L"\\Tokens\\AAFrench").c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kAudio) + L"\\Tokens\\TQMic").c_str());
        // DefaultTokenId is a value on the category key itself, so deleting the TQMic tree leaves
        // it behind, naming a token that is gone.
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAudio, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"DefaultTokenId");
            RegCloseKey(key);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kProfiles) + L"\\Tokens\\TQProfile").c_str());
    }
};


}  // namespace
