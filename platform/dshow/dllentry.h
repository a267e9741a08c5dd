#pragma once
// Module entry points of a kit module: the class objects of g_Templates, the
// unload check, and the DllMain hand-over. A module exports DllGetClassObject
// and DllCanUnloadNow through its .def file and calls DllEntryPoint from DllMain.

#include <windows.h>
#include <unknwn.h>

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

// Records the module handle at process attach and runs the templates'
// initialisation routines on load and unload.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
