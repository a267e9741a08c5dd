// The string table is the whole point of these DLLs; see the .rc files.
// Their initialisation only leaves a mark in the process's environment, so
// that a test can tell a load as code from a load as a data file.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        SetEnvironmentVariableW(L"VQX_STRINGDLL_INITIALISED", L"1");
    return TRUE;
}
