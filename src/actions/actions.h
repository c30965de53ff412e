// Actions and outputs: the shortcut table, the executor, virtual controllers
// and the links to the helper modules.
#pragma once
#include <windows.h>
#include <cstdint>

extern HMODULE g_BleModule;
extern volatile long g_BleCallsInFlight;

// ---- Controller outputs -----------------------------------------------------

// One controller output in the layout of vJoy's joystick position record:
// kind 0..16 vJoy, 17..20 virtual Xbox 360 pad, 21 and above Titan One.
enum PadAxis { PAD_X, PAD_Y, PAD_Z, PAD_RX, PAD_RY, PAD_RZ, PAD_SLIDER, PAD_DIAL, PAD_WHEEL, PAD_AXIS_COUNT };
#pragma pack(push, 1)
struct VirtualPadOutput {
    uint8_t kind;
    uint8_t unused1[15];
    int32_t axes[PAD_AXIS_COUNT];   // 1..32768, centre 16385, 0 = not used
    uint8_t unused2[24];
    uint32_t buttons;               // buttons 1..32
    uint32_t hats[4];               // angle x 100 + 1, 0 = not used
    uint32_t buttonsHigh[3];        // buttons 33..64, 65..96, 97..128
};
// The output as written into "Tavimo Joy Map" for the Titan One module.
struct JoyMapRecord {
    uint8_t head[84];               // bytes 0..83 of the output
    uint32_t flags;                 // bit 0 press, bit 1 release
    uint64_t stamp;                 // GetTickCount64 at the write
    int32_t console;                // TitanOneConsole override
    uint32_t buttons65;             // buttons 65..96
    uint32_t buttons97;             // buttons 97..128
};
#pragma pack(pop)
static_assert(sizeof(VirtualPadOutput) == 108, "VirtualPadOutput is 108 bytes");
static_assert(sizeof(JoyMapRecord) == 108, "JoyMapRecord is 108 bytes");

enum : uint8_t { PAD_KIND_X360 = 17, PAD_KIND_TITANONE = 21 };
enum : int32_t { PAD_AXIS_CENTRE = 16385, PAD_AXIS_MAX = 32768 };
enum : uint32_t { JOYMAP_PRESS = 1, JOYMAP_RELEASE = 2 };

// The button word of buttons 1 + 32 * index (index 0..3).
uint32_t* PadButtonWord(VirtualPadOutput* output, int index);
uint32_t PadButtonWord(const VirtualPadOutput* output, int index);
// 0 vJoy, 1 Xbox 360, 2 Titan One.
int PadFamily(uint8_t kind);

void AddPadElement(VirtualPadOutput* output, int code, int value);
int FormatPadElements(const VirtualPadOutput* output, wchar_t* out, int count);
// Reads the settings text into a zeroed output; false when no element was read.
bool ParsePadElements(const wchar_t* text, VirtualPadOutput* output);
bool IsPadOutputContained(const VirtualPadOutput* held, const VirtualPadOutput* next);
bool SendVirtualPadOutput(const VirtualPadOutput* output, bool press, bool release);

// One held output as the take-over rule sees it, whatever record owns it.
struct HeldPadOutput {
    const VirtualPadOutput* pad;
    bool held;             // active button / held action
    bool isPadOutput;      // the action is a controller output
    bool isGiven;          // the record of the new output itself
    bool pressOnGaze;      // buttons only: pressed only while gazed at
    int time;              // hold / release time (sec of a button), 0 = none
};
// Whether the new output takes over that held output.
bool IsTakenOver(const HeldPadOutput& held, const VirtualPadOutput* next);
// Whether the take-over also cancels the owner's action timer.
inline bool TakeOverCancelsTimer(int time) { return time >= 1 && time <= 254; }

int ConnectVJoyIfNeeded();
int ConnectVirtualX360IfNeeded();
// Whether some action's output uses a device kind in lowKind..highKind; the
// connect routines ask it.
bool AnyActionUsesPadKind(int lowKind, int highKind);

// ---- vJoy -------------------------------------------------------------------
extern HMODULE g_VJoyModule;
extern volatile unsigned g_VJoyDevice;
extern bool g_VJoyDiscretePov;
bool FindVJoyInterfacePath(wchar_t out[MAX_PATH]);
bool IsVJoyInstalled();
bool LoadVJoy();
bool LoadVJoyFrom(const wchar_t* path);
bool AcquireVJoyDevice(unsigned device);
bool ReleaseVJoyDevice();
bool IsVJoyAcquired();
int ReadVJoyDeviceSetting();
void CALLBACK OnVJoyDeviceRemoval(BOOL removed, BOOL first, void* context);
bool SendVJoyOutput(const VirtualPadOutput* output, bool press, bool release);
void UnloadVJoy();

// ---- Virtual Xbox 360 pad ----------------------------------------------------
extern int g_VirtualX360Slot;
extern HMODULE g_ViGEmModule;
extern void* g_ViGEmClient;
extern void* g_ViGEmTarget;
extern HMODULE g_VXboxModule;
struct X360Report {
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
int16_t PadAxisToThumb(int32_t value);
uint8_t PadAxisToTrigger(int32_t value);
uint16_t PadButtonsToX360(uint32_t buttons);
uint16_t PadHatToDpad(uint32_t hat);

bool LoadViGEm();
bool AddViGEmTarget();
bool UnloadViGEm(bool freeLibrary);
bool IsViGEmUsable();
bool IsViGEmBusInstalled();
bool SendViGEmOutput(const VirtualPadOutput* output, bool press, bool release);
void CALLBACK OnViGEmNotification(void* client, void* target, UCHAR largeMotor, UCHAR smallMotor, UCHAR ledNumber,
                                  void* userData);
extern volatile UCHAR g_ViGEmLargeMotor, g_ViGEmSmallMotor, g_ViGEmLedNumber;

bool LoadVXbox(bool plugIn);
bool UnloadVXbox(bool freeLibrary);
bool PlugInVXbox();
bool IsVXboxAvailable();
bool IsVXboxBusInstalled();
bool SendVXboxOutput(const VirtualPadOutput* output, bool press, bool release);

bool IsOwnVirtualDevice(const RID_DEVICE_INFO* info);

// ---- Titan One link ----------------------------------------------------------
#define WM_TITANONE_CHECK   0x8100
#define WM_TITANONE_CONSOLE 0x8101
enum TitanOneConsole { T1_AUTO = 0, T1_PS3 = 1, T1_XBOX360 = 2, T1_PS4 = 3, T1_XBOXONE = 4, T1_SWITCH = 5 };

bool InitTitanOneLink();
bool StartTitanOneHelper();
bool IsTitanOneHelperRunning();
bool CheckTitanOneConnection(bool reconnect);
int GetTitanOneConsoleType();
bool StopTitanOneHelper(bool waitForExit);
// Writes one record into "Tavimo Joy Map" (the Titan One path of the output).
bool WriteJoyMapRecord(const VirtualPadOutput* output, bool press, bool release);
// Fills a record from an output; the flags never mix with any hat.
void BuildJoyMapRecord(const VirtualPadOutput* output, bool press, bool release, uint64_t stamp, int console,
                       JoyMapRecord* record);
// The folder tqt1.exe is started from: the x86 twin of a Program Files folder.
bool TitanOneHelperFolder(const wchar_t* ownPath, wchar_t out[MAX_PATH]);

// ---- Names -------------------------------------------------------------------
bool DescribeVirtualPadOutput(const VirtualPadOutput* output, wchar_t* out, int count, bool withValues);

// ---- settings values until the catalogue defines them -----------------------
extern int g_T1Output;   // T1_OUTPUT

void FreeCustomShortcuts();

// Zooms the magnifier lens out after the click that zoomed it in.
bool ZoomOutAfterClickZoom();
