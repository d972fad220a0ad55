// The load-time entry of the Windows module. The module has no load-time
// state, so the entry does nothing and reports success for every reason. It is
// the image's entry point itself (no C runtime start-up runs before it), which
// is why the module has no static constructors.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
