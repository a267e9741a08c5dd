#include "text/mfclanguage.h"

#include "system/module.h"
#include "text/stringtable.h"

#include <shlwapi.h>

#include <array>

namespace Velotra::Text
{

bool IsMfcModule(HMODULE module)
{
    std::wstring title = Module::GetModuleFilename(module);
    title = PathFindFileNameW(title.c_str());
    PathRemoveExtensionW(title.data());
    title.resize(wcslen(title.c_str()));
    CharLowerBuffW(title.data(), static_cast<DWORD>(title.size()));
    return title.starts_with(L"mfc");
}

void LoadMfcLanguageLibrary(LANGID language)
{
    HMODULE mfcModule = nullptr;
    for (const HMODULE module : Module::GetLoadedModules(false))
    {
        if (IsMfcModule(module) && HasStringTable(module))
        {
            mfcModule = module;
            break;
        }
    }
    if (mfcModule == nullptr)
    {
        return;
    }
    const std::wstring path = Module::GetModuleFilename(mfcModule);
    const wchar_t* fileName = PathFindFileNameW(path.c_str());
    const std::wstring directory(path.c_str(), fileName);
    if (directory.empty() || *fileName == L'\0')
    {
        return; // no full path to derive the language library's from
    }

    std::array<wchar_t, MAX_PATH> name{};
    wcsncpy(name.data(), fileName, 6);
    wcscat(name.data(), PRIMARYLANGID(language) == LANG_GERMAN ? L"deu" : L"enu");
    PathRenameExtensionW(name.data(), L".dll");
    // By full path beside the MFC module: a bare name would let the search
    // order pick up a planted library from the current directory or PATH.
    LoadLibraryExW((directory + name.data()).c_str(), nullptr, 0);
}

} // namespace Velotra::Text
