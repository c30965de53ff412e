// What the settings tests and the settings benchmark share: temporary
// settings files, a full profile, and a snapshot of every settings value.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace settings_test {

// A unique empty folder under the temp path, removed with its files.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::wstring Path(const wchar_t* name) const { return folder_ + name; }
    const std::wstring& Folder() const { return folder_; }

private:
    std::wstring folder_;
};

// Writes text (lines separated by "\n") as UTF-16LE with FF FE and CRLF.
void WriteIni(const std::wstring& path, const std::wstring& text);
std::string ReadBytes(const std::wstring& path);
std::wstring ReadValue(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                       const wchar_t* absent = L"<absent>");

// The Windows facts of the prefix that the dark look reads: ReleaseId (null
// removes it) and the user's AppsUseLightTheme (-1 removes it).
void SetReleaseId(const wchar_t* value);
void SetAppsUseLightTheme(int value);

// Every settings value back to its state at process start, custom records and
// key mappings freed, a normal instance.
void ResetAll();
// Fills every value and every table with non-default data: 100 custom
// shortcuts, 20 main-bar buttons, 100 separate windows, 100 key mappings.
void FillFullProfile();
// Every settings value, custom record and mapping as bytes.
std::vector<unsigned char> Snapshot();

}  // namespace settings_test
