// A race of links Wine does follow: Unix symbolic links, swapped in and out
// from the Linux side by a loop, as junctions and symbolic links would
// be on Windows (Wine makes neither). Round after round the file's name gets
// a plain file (a new request, or a copy of a template), then a link to a protected file, then a link to
// a file that does not exist outside the folder.
#pragma once
#include "support/e2e.h"
#include <windows.h>
#include <cstdio>
#include <string>

// The Unix name of a Windows path; empty where there is none (not under Wine).
inline std::string UnixPathOf(const std::wstring& path) {
    typedef char*(CDECL * UnixName)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs a Linux shell command and waits (at most 30 s) until it has ended: it
// marks its end in a file the Windows side sees. False where no Linux shell
// can be started (not under Wine) or the command failed.
inline bool RunHostShell(const std::string& command) {
    wchar_t folder[MAX_PATH], mark[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"lnk", 0, mark)) return false;
    DeleteFileW(mark);
    std::string unixMark = UnixPathOf(mark);
    if (unixMark.empty()) return false;
    std::string script = command + " && : > '" + unixMark + "'";
    std::wstring line = L"/bin/sh -c \"";
    for (char c : script) line += static_cast<wchar_t>(c);
    line += L"\"";
    if (!e2e::StartUnixProgram(line, L"Z:\\bin\\sh")) return false;
    bool done = e2e::WaitUntil([&] { return GetFileAttributesW(mark) != INVALID_FILE_ATTRIBUTES; }, 30000, 5);
    DeleteFileW(mark);
    return done;
}

// A Unix symbolic link made from the Linux side, which Wine follows as
// Windows follows junctions and symbolic links (a link to nothing does not
// show in Wine's listings); false where that cannot be done (not under Wine).
inline bool MakeHostLink(const std::wstring& target, const std::wstring& link) {
    // The link's own name does not exist yet: its folder's Unix name then.
    size_t slash = link.rfind(L'\\');
    std::string from = UnixPathOf(target), folder = UnixPathOf(link.substr(0, slash));
    if (from.empty() || folder.empty()) {
        printf("no unix names\n");
        return false;
    }
    std::wstring name = link.substr(slash + 1);
    return RunHostShell("ln -s '" + from + "' '" + folder + "/" + std::string(name.begin(), name.end()) + "'");
}

// Removes a link made by MakeHostLink from the Linux side (Wine's own delete
// would remove what it names).
inline bool RemoveHostLink(const std::wstring& link) {
    size_t slash = link.rfind(L'\\');
    std::string folder = UnixPathOf(link.substr(0, slash));
    if (folder.empty()) return false;
    std::wstring name = link.substr(slash + 1);
    return RunHostShell("rm -f '" + folder + "/" + std::string(name.begin(), name.end()) + "'");
}

// Starts the loop (a Python script beside the done file, run by the Linux
// python3); done names a file the loop makes when it has finished. False when
// no Unix program can be started here.
inline bool StartHostLinkRace(const std::wstring& file, const std::wstring& plain, const std::wstring& protectedFile,
                              const std::wstring& absent, const std::wstring& done, int rounds, bool request) {
    std::string f = UnixPathOf(file.substr(0, file.rfind(L'\\')));
    std::string t = UnixPathOf(plain), p = UnixPathOf(protectedFile);
    std::string a = UnixPathOf(absent.substr(0, absent.rfind(L'\\')));
    std::string d = UnixPathOf(done.substr(0, done.rfind(L'\\')));
    if (f.empty() || t.empty() || p.empty() || a.empty() || d.empty()) return false;
    auto name = [](const std::wstring& path) {
        std::wstring last = path.substr(path.rfind(L'\\') + 1);
        return std::string(last.begin(), last.end());   // ASCII test names
    };
    f.append("/").append(name(file));
    a.append("/").append(name(absent));
    d.append("/").append(name(done));
    // Each swap is one atomic rename; short pauses let the other side meet
    // every state. A request file gets a new stamp each round.
    std::string script = "import os, shutil, time\n";
    script.append("f, t, p, a, d = '").append(f).append("', '").append(t).append("', '").append(p);
    script.append("', '").append(a).append("', '").append(d).append("'\n");
    script.append("request = ").append(request ? "True" : "False").append("\n");
    script.append("rounds = ").append(std::to_string(rounds)).append("\n");
    script.append(
        "def plain(i):\n"
        "    if request:\n"
        "        text = '\\ufeff[PARAMETERS]\\r\\nINDEX=1\\r\\nSTATE=2\\r\\nTIMESTAMP=%d\\r\\n' % (i + 1)\n"
        "        open(f + '.tmp', 'wb').write(text.encode('utf-16-le'))\n"
        "    else:\n"
        "        shutil.copyfile(t, f + '.tmp')\n"
        "    os.replace(f + '.tmp', f)\n"
        "for i in range(rounds):\n"
        "    plain(i); time.sleep(0.0005)\n"
        "    os.symlink(p, f + '.lnk'); os.replace(f + '.lnk', f); time.sleep(0.0005)\n"
        "    os.symlink(a, f + '.lnk'); os.replace(f + '.lnk', f); time.sleep(0.0005)\n"
        "os.remove(f); shutil.copyfile(t, f)\n"
        "open(d, 'w').write(str(rounds))\n");
    std::wstring scriptPath = done + L".py";
    HANDLE file_ = CreateFileW(scriptPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file_, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
    CloseHandle(file_);
    std::string unixScript = UnixPathOf(scriptPath);
    std::wstring command = L"/usr/bin/python3 ";
    for (char c : unixScript) command += static_cast<wchar_t>(c);
    return e2e::StartUnixProgram(command, L"Z:\\usr\\bin\\python3");
}
