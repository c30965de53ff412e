// The Java Access Bridge as its library (windowsaccessbridge-64.dll or -32.dll)
// publishes it: the record of an element's description and the seven
// functions the module binds by name. Both builds of the bridge hand out Java
// object references as 64-bit integers.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

typedef int64_t JOBJECT64;
typedef JOBJECT64 AccessibleContext;

#define JAB_MAX_STRING_SIZE 1024
#define JAB_SHORT_STRING_SIZE 256

#pragma pack(push, 4)
// What getAccessibleContextInfo fills. The texts are the bridge's: none of
// them is sure to end in a zero within its field.
struct AccessibleContextInfo {
    wchar_t name[JAB_MAX_STRING_SIZE];
    wchar_t description[JAB_MAX_STRING_SIZE];
    wchar_t role[JAB_SHORT_STRING_SIZE];
    wchar_t role_en_US[JAB_SHORT_STRING_SIZE];
    wchar_t states[JAB_SHORT_STRING_SIZE];
    wchar_t states_en_US[JAB_SHORT_STRING_SIZE];
    int32_t indexInParent;
    int32_t childrenCount;
    int32_t x;        // screen pixels
    int32_t y;
    int32_t width;
    int32_t height;
    BOOL accessibleComponent;
    BOOL accessibleAction;
    BOOL accessibleSelection;
    BOOL accessibleText;
    BOOL accessibleInterfaces;
};
#pragma pack(pop)
static_assert(sizeof(AccessibleContextInfo) == 6188, "the bridge's record is 6188 bytes");
static_assert(offsetof(AccessibleContextInfo, role_en_US) == 4608, "role_en_US after name, description, role");
static_assert(offsetof(AccessibleContextInfo, x) == 6152, "x after the texts, index and child count");

// The bridge's own calling convention is the C default of its build.
typedef void (*Windows_runFP)();
typedef BOOL (*getAccessibleContextFromHWNDFP)(HWND window, long* vmID, AccessibleContext* context);
typedef BOOL (*getAccessibleContextAtFP)(long vmID, AccessibleContext parent, int32_t x, int32_t y,
                                         AccessibleContext* context);
typedef AccessibleContext (*getAccessibleParentFromContextFP)(long vmID, AccessibleContext context);
typedef AccessibleContext (*getAccessibleChildFromContextFP)(long vmID, AccessibleContext context, int32_t index);
typedef BOOL (*getAccessibleContextInfoFP)(long vmID, AccessibleContext context, AccessibleContextInfo* info);
typedef void (*releaseJavaObjectFP)(long vmID, JOBJECT64 object);
