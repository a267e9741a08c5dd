// Loads vqxsystemprobe.dll (beside this program) in a process of its own and
// exits with the module's activated language (see systemprobe.h), so that a load that kills its
// host shows as a failed exit code in the test that starts this program
// instead of ending the test program itself.
#include "systemprobe.h"

#include <string>

int main()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"vqxsystemprobe.dll";
    const HMODULE probe = LoadLibraryW(path.c_str());
    if (probe == nullptr)
        return kProbeLoadFailed;
    const auto activated = reinterpret_cast<ProbeActivatedLanguageFn>(
        reinterpret_cast<void*>(GetProcAddress(probe, "ProbeActivatedLanguage")));
    const int exitCode = activated != nullptr ? kProbeLoaded + activated() : kProbeLoadFailed;
    FreeLibrary(probe);
    return exitCode;
}
