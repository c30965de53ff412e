// An ordinary user's attack on a file of the machine-wide folder, for the
// tests: round after round it puts a plain file under the name (a request for
// the service, or settings text), and then, moments later, a hard link to a
// file the user must not change, and takes it away again.
//
//   tqlinkracer <file> <protected file> <rounds> <milliseconds> <request|plain> <report file>
//
// Runs at most the given rounds and time. Exit code 3 when it runs with the
// rights of an administrator (the test must start it restricted). The report
// file gets "rounds links refused" as text.
#include <windows.h>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return true;
    BOOL member = TRUE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = TRUE;
    FreeSid(administrators);
    return member != FALSE;
}

unsigned g_Random = 12345;
unsigned NextRandom() {
    g_Random = g_Random * 1103515245u + 12345u;
    return g_Random >> 8;
}

// A short, varying pause: the other side's check and use fall at different
// points of the swap in different rounds.
void Spin() {
    unsigned turns = NextRandom() % 64;
    for (unsigned i = 0; i < turns; ++i) {
        if (NextRandom() % 8 == 0)
            Sleep(0);
        else
            YieldProcessor();
    }
}

bool WritePlain(const wchar_t* file, bool request, unsigned round) {
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    wchar_t text[200];
    int length = request ? swprintf_s(text, L"\xFEFF[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=%u\r\n", round + 1)
                         : swprintf_s(text, L"\xFEFF[SETTINGS]\r\nOWNER=racer\r\n");
    DWORD written = 0;
    WriteFile(handle, text, static_cast<DWORD>(length * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(handle);
    return true;
}

// The name may be held open by the other side without delete sharing.
bool Remove(const wchar_t* file) {
    for (int i = 0; i < 2000; ++i) {
        if (DeleteFileW(file) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        Sleep(0);
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 7) return 2;
    if (IsAdministrator()) return 3;
    const wchar_t* file = argv[1];
    const wchar_t* protectedFile = argv[2];
    unsigned rounds = static_cast<unsigned>(_wtoi(argv[3]));
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[4]));
    bool request = wcscmp(argv[5], L"request") == 0;
    unsigned done = 0, links = 0, refused = 0;
    for (; done < rounds && GetTickCount64() < end; ++done) {
        if (!Remove(file) || !WritePlain(file, request, done)) {
            ++refused;
            continue;
        }
        Spin();
        if (!Remove(file)) {
            ++refused;
            continue;
        }
        if (CreateHardLinkW(file, protectedFile, nullptr))
            ++links;
        else
            ++refused;
        Spin();
    }
    Remove(file);
    WritePlain(file, request, done);
    HANDLE report = CreateFileW(argv[6], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (report != INVALID_HANDLE_VALUE) {
        char text[64];
        int length = snprintf(text, sizeof(text), "%u %u %u", done, links, refused);
        DWORD written = 0;
        WriteFile(report, text, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(report);
    }
    return 0;
}
