#pragma once
// Class ids and names of the test module built on the kit's module plumbing.

#include <windows.h>

// A filter-like class with setup data (one input pin, two media types).
inline constexpr CLSID CLSID_KitTestFilter = {
    0xF599D781, 0x498F, 0x4F88, {0x93, 0x5E, 0x0F, 0x1C, 0xCD, 0xD0, 0xCC, 0x56}};
// A plain COM class without setup data.
inline constexpr CLSID CLSID_KitTestPlain = {
    0xDACE1A7A, 0x8813, 0x4410, {0xA2, 0xD5, 0x7B, 0xAB, 0xC9, 0x81, 0xDB, 0x76}};
// A class whose creation function runs out of memory.
inline constexpr CLSID CLSID_KitTestNoMemory = {
    0x739D8A63, 0x2AA9, 0x45CB, {0xB5, 0x0E, 0x0A, 0x6D, 0x2E, 0xE0, 0x4D, 0x62}};

inline constexpr wchar_t kKitTestFilterName[] = L"Kit Test Filter";
inline constexpr wchar_t kKitTestPlainName[] = L"Kit Test Plain";
inline constexpr wchar_t kKitTestModule[] = L"dshow_module_testdll.dll";

// Exported by the test module: the handle DllEntryPoint recorded.
using PFN_RecordedModuleHandle = HINSTANCE(WINAPI*)();
