// Small helpers of the frame tests: unique temporary folders and files read
// and written byte for byte.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<unsigned char>;

// A folder under the temporary path with a unique name, removed with all its
// files when the object goes.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag = L"tqtest");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::wstring& Path() const { return path_; }
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Points TMP and TEMP of this process (and of what it starts) at a folder of
// its own while the object lives, so that a test that empties the program's
// temp folder leaves the user's one alone.
class PrivateTempPath {
public:
    PrivateTempPath();
    PrivateTempPath(const PrivateTempPath&) = delete;
    PrivateTempPath& operator=(const PrivateTempPath&) = delete;
    ~PrivateTempPath();
    const std::wstring& Path() const { return folder_.Path(); }

private:
    TempFolder folder_{L"tq_private_temp"};
    std::wstring tmp_, temp_;
    bool hadTmp_ = false, hadTemp_ = false;
};

// What a folder's descriptor allows: whether it is protected from the rules
// of the folder it lies in, the rights its entries give SYSTEM, the
// administrators, the account this test runs as and the owner (OWNER
// RIGHTS), and how many entries give or refuse anyone else anything.
struct FolderRights {
    bool isProtected = false;
    DWORD system = 0, administrators = 0, account = 0, owner = 0;
    int others = 0;
};
FolderRights ReadFolderRights(PSECURITY_DESCRIPTOR descriptor);

// Removes a folder with everything in it.
void RemoveTree(const std::wstring& folder);

Bytes ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const Bytes& bytes);
// UTF-16LE bytes of a text, with the FF FE mark in front when asked.
Bytes Utf16(const std::wstring& text, bool mark = true);
Bytes Utf8(const std::string& text);
bool Exists(const std::wstring& path);
FILETIME WriteTime(const std::wstring& path);
// Sets the file's last write time to a fixed day long ago.
bool AgeFile(const std::wstring& path);
std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                     const wchar_t* fallback = L"<absent>");

}  // namespace testfiles
