#pragma once
// The exports of vqxsystemprobe.dll, loaded by the tests with LoadLibrary.
// Failures come back as HRESULTs with the thread's COM error object.

#include <windows.h>
#include <objidl.h>

extern "C"
{

    // The module's static objects in creation order (values of
    // Velotra::Module::StaticObject); returns how many were written.
    using ProbeLoadOrderFn = int (*)(int* objects, int capacity);
    // g_activatedLanguage of the module.
    using ProbeActivatedLanguageFn = LANGID (*)();
    using ProbeNormalizeLanguageFn = HRESULT (*)(LANGID language, LCID* normalized);
    // Velotra::Text::LoadStringResource into the buffer.
    using ProbeLoadStringFn = HRESULT (*)(UINT id, UINT mode, wchar_t* text, int capacity);
    // Whether the module's cached module list holds the module.
    using ProbeCachedModulesContainFn = BOOL (*)(HMODULE module);
    // Velotra::COM::InitCOM on the calling thread; the apartment it gave.
    using ProbeInitCOMFn = HRESULT (*)(APTTYPE* apartment);
    // A task started through the module's ambient scheduler; the apartment it ran in.
    using ProbeRunTaskFn = HRESULT (*)(APTTYPE* apartment);

    // Exit codes of vqxprobeload.exe: kProbeLoaded plus the module's activated
    // language, or kProbeLoadFailed when the module or its export cannot be
    // loaded. Neither is 0, which is what a process killed by a fault reports
    // under Wine.
    constexpr int kProbeLoaded = 0x10000;
    constexpr int kProbeLoadFailed = 0x20000;
}
