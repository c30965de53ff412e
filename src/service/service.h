// The eye-gaze device service: the service's own operations and the seam over
// the eye-gaze device, which a test machine does not have.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include "shared/shared.h"

// The eye-gaze device's IOCTLs (device type 0x22, buffered, write access).
constexpr DWORD GAZE_SAMPLE_IOCTL = 0x228400;
constexpr DWORD MONITOR_CONFIGURATION_IOCTL = 0x228404;
constexpr DWORD TRACKER_CAPABILITIES_IOCTL = 0x228408;

// What the device is told about the tracker; fixed.
extern const EyeGazeCapabilities kEyeGazeCapabilities;

struct EyeGazeDeviceSeam {
    // Finds the first present eye-gaze interface and opens it; INVALID_HANDLE_VALUE when none.
    HANDLE (*open)();
    // Sends an input-only IOCTL.
    bool (*send)(HANDLE device, DWORD ioctl, const void* input, DWORD bytes);
    void (*close)(HANDLE device);
    void (*readMonitor)(EyeGazeConfiguration* out);
};
extern EyeGazeDeviceSeam g_EyeGazeDeviceSeam;
const EyeGazeDeviceSeam& SystemEyeGazeDeviceSeam();

// Longest interface path taken, in characters with the terminator.
constexpr size_t kMaxInterfacePath = 256;
// The first path of a device-interface list (a multi-string of `chars`
// characters); false when the list is empty or the path too long.
bool PickInterfacePath(const wchar_t* list, size_t chars, wchar_t out[kMaxInterfacePath]);

HANDLE OpenEyeGazeDevice();
bool SendMonitorConfiguration(HANDLE device);
// One pass of the forwarding thread: sends the record in the view when its
// time stamp is new and not 0. True when it sent.
bool ForwardNewRecord(const volatile ServiceGazeRecord* view, HANDLE device, uint64_t* lastSent);

// Forwarding state; changed by the service thread only while no forwarding
// thread runs, and by the forwarding thread on its way out.
extern HANDLE g_GazeDevice;
extern HANDLE g_GazeMapping;
extern const volatile ServiceGazeRecord* g_GazeView;
extern HANDLE g_ForwardThread;
extern std::atomic<uint8_t> g_ForwardStop;

DWORD WINAPI ForwardGazeSamples(void*);
// Stops forwarding: joins the thread and closes the device.
void StopForwarding();
// Opens the device, creates the shared memory and starts the forwarding thread.
bool StartForwarding();

// Handles one change of the request file's folder: a new valid request is
// carried out, a refused one only acknowledged. lastStamp is updated.
RequestReadResult HandleServiceRequest(const wchar_t* iniPath, wchar_t lastStamp[MAX_PATH]);
// Copies a new eye selection of the settings mirror into the Tobii profile.
// Returns true when it tried a write.
bool CopyEyeSelection(const wchar_t* mirrorPath, int* lastEye);
// TrackedEyes for an eye selection; -1 for values outside 0 to 3.
int TrackedEyesFor(int eyeToUse);

// The service loop over the request folder until the stop event is set:
// requests and eye selections are handled on every change and at least once
// a second, and a lost watch is set up anew. Running is called once the start
// values are taken. 0 after the stop, else the Win32 code that ended it.
DWORD ServeRequestFolder(const wchar_t* folder, HANDLE stopEvent, void (*running)());

int RunServiceDispatcher();
void WINAPI EyeGazeServiceMain(DWORD argc, LPWSTR* argv);
void WINAPI EyeGazeServiceCtrlHandler(DWORD control);
void RunEyeGazeService();
