#include "text/resourcestring.h"

#include "critsec.h"
#include "diagnostics/veloraise.h"
#include "system/language.h"
#include "system/module.h"
#include "text/mfclanguage.h"
#include "text/stringcache.h"
#include "text/stringtable.h"
#include "text/velotext.h"

#include <array>

namespace Velotra::Text
{
namespace
{

bool IsValidId(UINT id)
{
    const auto signedId = static_cast<std::int32_t>(id);
    return signedId >= 1 && signedId <= 0xFFFF;
}

LANGID Normalized(LANGID language)
{
    return LANGIDFROMLCID(NormalizeLanguage(language));
}

// The languages for which the MFC language library was loaded; 0 is free.
// Slots are claimed once and never cleared.
struct PreparedLanguages
{
    CCritSec lock;
    std::array<LANGID, 16> slots{};
};

// Created on first use: a lookup may run while other static objects are built.
PreparedLanguages& g_preparedLanguages()
{
    static PreparedLanguages languages;
    return languages;
}

// Claims a slot for the language; true when this call claimed it or no slot
// is left, that is when the MFC language library is to be loaded now.
bool PrepareLanguage(LANGID language)
{
    PreparedLanguages& prepared = g_preparedLanguages();
    CAutoLock lock(&prepared.lock); // prepared-languages lock: each language claims one slot once
    for (LANGID& slot : prepared.slots)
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

Module::ModuleList StringTableModules(const Module::ModuleList& modules, StringSearchMode mode)
{
    Module::ModuleList kept;
    for (const HMODULE module : modules)
    {
        if (mode == StringSearchMode::MfcModules && !IsMfcModule(module))
        {
            continue;
        }
        if (HasStringTable(module))
        {
            kept.push_back(module);
        }
    }
    return kept;
}

// Other modules are searched in the language only, never in the neutral one.
std::wstring SearchModules(const Module::ModuleList& modules, UINT id, LANGID language, StringSearchMode mode)
{
    std::wstring text;
    for (const HMODULE module : StringTableModules(modules, mode))
    {
        if (LoadStringFromModule(module, id, language, text))
        {
            return text;
        }
    }
    return {};
}

std::wstring Search(UINT id, LANGID language, StringSearchMode mode)
{
    if (!IsValidId(id))
    {
        return {};
    }
    const LANGID normalized = Normalized(language);
    if (PrepareLanguage(normalized))
    {
        LoadMfcLanguageLibrary(normalized);
    }
    std::wstring text;
    if (LoadStringFromModule(Module::GetOwnModule(), id, normalized, text) ||
        LoadStringFromModule(Module::GetOwnModule(), id, 0, text))
    {
        return text;
    }
    if (mode == StringSearchMode::OwnModule)
    {
        return {};
    }
    text = SearchModules(Module::GetLoadedModules(false), id, normalized, mode);
    if (!text.empty())
    {
        return text;
    }
    return SearchModules(Module::GetLoadedModules(true), id, normalized, mode);
}

std::wstring CachedLookup(UINT id, LANGID language, StringSearchMode mode)
{
    if (!IsValidId(id))
    {
        return {};
    }
    const LANGID normalized = Normalized(language);
    CStringCache& cache = g_stringCache();
    std::wstring text = cache.Find(normalized, static_cast<std::int32_t>(id));
    if (!text.empty())
    {
        return text;
    }
    return cache.Store(normalized, static_cast<std::int32_t>(id), Search(id, normalized, mode));
}

// The modules that the not-found error names: the own module, then the
// cached list's modules that hold string tables (in mode 1 MFC modules only).
std::wstring SearchedModuleNames(StringSearchMode mode)
{
    Module::ModuleList modules{Module::GetOwnModule()};
    const Module::ModuleList loaded = StringTableModules(Module::GetLoadedModules(false), mode);
    modules.insert(modules.end(), loaded.begin(), loaded.end());
    std::wstring list;
    for (const std::wstring& name : Module::GetModuleNames(modules))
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

std::wstring LoadStringResource(UINT id, StringSearchMode mode)
{
    return LoadStringResource(id, 0, mode);
}

std::wstring LoadStringResource(UINT id, LANGID requested, StringSearchMode mode)
{
    const LANGID language = Normalized(requested);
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
