// A stand-in for netshell.dll's NcFreeNetconProperties, exported by the test program itself so
// that the back end can bind to it with GetProcAddress.
#include <windows.h>

extern "C" {
void* g_lastFreedProperties = nullptr;
int g_freeCalls = 0;

__declspec(dllexport) void WINAPI NcFreeNetconProperties(void* properties) {
    g_lastFreedProperties = properties;
    ++g_freeCalls;
}
}
