// A stand-in lib\CameraLibrary2015x64S.dll: the loader stand-in imports it, so
// the loader loads only when the program searches the SDK's lib folder.
extern "C" __declspec(dllexport) int standin_camera_library_revision() { return 2015; }
