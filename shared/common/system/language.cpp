#include "system/language.h"

#include "system/registryaccess.h"

#include <clocale>
#include <cwchar>

namespace
{

const Velotra::Registry::ProfileLocation& LanguageLocation()
{
    static const Velotra::Registry::ProfileLocation location{HKEY_CURRENT_USER, L"Velotra", L"Locale", L"", L"", 0};
    return location;
}

// One locale field as text; empty when it cannot be read.
std::wstring LocaleInfo(LCID locale, LCTYPE type)
{
    wchar_t buffer[260] = {};
    if (GetLocaleInfoW(locale, type, buffer, 260) == 0)
    {
        return {};
    }
    return buffer;
}

bool IsPlaceholderCodePage(const std::wstring& codePage)
{
    return codePage == L"0" || codePage == L"1";
}

} // namespace

namespace Velotra
{

std::atomic<std::uint16_t> g_activatedLanguage{0};

LCID NormalizeLanguage(LANGID language)
{
    if (language == 0xFFFF)
    {
        language = 0;
    }
    if (g_activatedLanguage.load() == 0)
    {
        ActivateLanguage();
    }
    LANGID activated = g_activatedLanguage.load();
    if (activated == 0)
    {
        activated = GetUserDefaultUILanguage();
    }
    const LANGID chosen = language != 0 ? language : activated;
    return ConvertDefaultLocale(chosen & 0x3FF);
}

std::wstring GetLocaleName(LCID locale)
{
    locale = ConvertDefaultLocale(locale);
    std::wstring name = LocaleInfo(locale, LOCALE_SENGLANGUAGE);
    const std::wstring country = LocaleInfo(locale, LOCALE_SABBREVCTRYNAME);
    if (!country.empty())
    {
        name += L"_" + country;
    }
    const std::wstring oemCodePage = LocaleInfo(locale, LOCALE_IDEFAULTCODEPAGE);
    if (oemCodePage.empty())
    {
        return name;
    }
    if (IsPlaceholderCodePage(oemCodePage))
    {
        const std::wstring ansiCodePage = LocaleInfo(locale, LOCALE_IDEFAULTANSICODEPAGE);
        if (!ansiCodePage.empty() && !IsPlaceholderCodePage(ansiCodePage))
        {
            name += L"." + ansiCodePage;
        }
    }
    return name;
}

void ActivateLanguage()
{
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_NEUTRAL)
    {
        Registry::DeleteSubKey(LanguageLocation(), L"");
    }
    // The language is the low word; a value with only sort or reserved bits
    // set stores none. Activating 0 would leave nothing activated, and the
    // NormalizeLanguage below would come back here without end.
    const LANGID stored = LOWORD(Registry::GetSettingUInt(LanguageLocation(), L"LCID"));
    if (stored == 0)
    {
        return;
    }
    g_activatedLanguage.store(stored);
    const LCID language = NormalizeLanguage(0);
    SetThreadUILanguage(LANGIDFROMLCID(language));
    SetThreadLocale(language);
    const std::wstring name = GetLocaleName(language);
    // One category at a time: LC_ALL would take the numeric locale along.
    for (const int category : {LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_TIME})
    {
        _wsetlocale(category, name.c_str());
    }
}

} // namespace Velotra
