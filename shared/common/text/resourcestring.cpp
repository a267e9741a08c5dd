#include "text/resourcestring.h"

#include "text/mfclanguage.h"
#include "text/stringtable.h"

#include "diagnostics/veloraise.h"
#include "system/language.h"
#include "system/module.h"
#include "text/stringcache.h"
#include "text/velotext.h"

#include <shlwapi.h>

#include <array>
#include <mutex>

namespace
{

bool IsValidId(UINT id)
{
    const auto signedId = static_cast<std::int32_t>(id);
    return signedId >= 1 && signedId <= 0xFFFF;
}

LANGID Normalized(LANGID language)
{
    return LANGIDFROMLCID(Velotra::NormalizeLanguage(language));
}

// The languages for which the MFC language library was loaded; 0 is free.
// Slots are claimed once and never cleared.
std::array<LANGID, 16> g_preparedLanguages{};
std::mutex g_preparedLanguagesLock;

// Claims a slot for the language; true when this call claimed it or no slot
// is left, that is when the MFC language library is to be loaded now.
bool PrepareLanguage(LANGID language)
{
    std::lock_guard<std::mutex> lock(g_preparedLanguagesLock); // prepared-languages lock: one claim per language
    for (LANGID& slot : g_preparedLanguages)
    {
        if (slot == language)
        {
            return false;
        }
        if (slot == 0)
        {
            slot = language;
            return true;
        }
    }
    return true;
}

Velotra::Module::ModuleList StringTableModules(const Velotra::Module::ModuleList& modules, Velotra::Text::StringSearchMode mode)
{
    Velotra::Module::ModuleList kept;
    for (const HMODULE module : modules)
    {
        if (mode == Velotra::Text::StringSearchMode::MfcModules && !Velotra::Text::IsMfcModule(module))
        {
            continue;
        }
        if (Velotra::Text::HasStringTable(module))
        {
            kept.push_back(module);
        }
    }
    return kept;
}

// Other modules are searched in the language only, never in the neutral one.
std::wstring SearchModules(const Velotra::Module::ModuleList& modules, UINT id, LANGID language,
                           Velotra::Text::StringSearchMode mode)
{
    std::wstring text;
    for (const HMODULE module : StringTableModules(modules, mode))
    {
        if (Velotra::Text::LoadStringFromModule(module, id, language, text))
        {
            return text;
        }
    }
    return {};
}

std::wstring Search(UINT id, LANGID language, Velotra::Text::StringSearchMode mode)
{
    if (!IsValidId(id))
    {
        return {};
    }
    const LANGID normalized = Normalized(language);
    if (PrepareLanguage(normalized))
    {
        Velotra::Text::LoadMfcLanguageLibrary(normalized);
    }
    std::wstring text;
    if (Velotra::Text::LoadStringFromModule(Velotra::Module::GetOwnModule(), id, normalized, text) ||
        Velotra::Text::LoadStringFromModule(Velotra::Module::GetOwnModule(), id, 0, text))
    {
        return text;
    }
    if (mode == Velotra::Text::StringSearchMode::OwnModule)
    {
        return {};
    }
    text = SearchModules(Velotra::Module::GetLoadedModules(false), id, normalized, mode);
    if (!text.empty())
    {
        return text;
    }
    return SearchModules(Velotra::Module::GetLoadedModules(true), id, normalized, mode);
}

std::wstring CachedLookup(UINT id, LANGID language, Velotra::Text::StringSearchMode mode)
{
    if (!IsValidId(id))
    {
        return {};
    }
    const LANGID normalized = Normalized(language);
    Velotra::Text::CStringCache& cache = Velotra::Text::g_stringCache();
    std::wstring text = cache.Find(normalized, static_cast<std::int32_t>(id));
    if (!text.empty())
    {
        return text;
    }
    return cache.Store(normalized, static_cast<std::int32_t>(id), Search(id, normalized, mode));
}

// The modules that the not-found error names: the own module, then the
// cached list's modules that hold string tables (in mode 1 MFC modules only).
std::wstring SearchedModuleNames(Velotra::Text::StringSearchMode mode)
{
    Velotra::Module::ModuleList modules{Velotra::Module::GetOwnModule()};
    const Velotra::Module::ModuleList loaded = StringTableModules(Velotra::Module::GetLoadedModules(false), mode);
    modules.insert(modules.end(), loaded.begin(), loaded.end());
    std::wstring list;
    for (const std::wstring& name : Velotra::Module::GetModuleNames(modules))
    {
        if (!list.empty())
        {
            list += L"; ";
        }
        list += name;
    }
    return list;
}

} // namespace

namespace Velotra::Text
{

std::wstring LoadStringResource(UINT id, StringSearchMode mode)
{
    const LANGID language = Normalized(0);
    std::wstring text = CachedLookup(id, language, mode);
    if (!text.empty())
    {
        return text;
    }
    VELO_RAISE(CVeloException::InternalError(L"Resource string %1 not found for locale '%2'.\n\n"
                                             L"None of these loaded modules contains this string resource:\n%3")
                   .WithArgs(FormatString(L"%d", id), GetLocaleName(language), SearchedModuleNames(mode)));
}

} // namespace Velotra::Text
