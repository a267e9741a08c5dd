// The string lookup in the library's own module. Other modules and the
// display language come with the module search.
#include "text/resourcestring.h"

#include "diagnostics/veloraise.h"
#include "system/module.h"
#include "text/stringtable.h"
#include "text/velotext.h"

namespace Velotra::Text
{

namespace
{

// "English_USA": the locale's language and country as the C runtime names them.
std::wstring LocaleName(LCID locale)
{
    wchar_t language[128] = L"";
    wchar_t country[128] = L"";
    GetLocaleInfoW(locale, LOCALE_SENGLANGUAGE, language, ARRAYSIZE(language));
    GetLocaleInfoW(locale, LOCALE_SABBREVCTRYNAME, country, ARRAYSIZE(country));
    return std::wstring(language) + L"_" + country;
}

} // namespace

std::wstring LoadStringResource(UINT id, StringSearchMode /*mode*/)
{
    std::wstring text;
    const int signedId = static_cast<int>(id);
    if (signedId >= 1 && signedId <= 0xFFFF && LoadStringFromModule(Module::GetOwnModule(), id, 0, text))
        return text;

    VELO_RAISE(CVeloException::InternalError(L"Resource string %1 not found for locale '%2'.\n\nNone of these loaded "
                                             L"modules contains this string resource:\n%3")
                   .WithArgs(FormatString(L"%d", id), LocaleName(GetThreadLocale()),
                             Module::GetModuleFilename(Module::GetOwnModule())));
}

} // namespace Velotra::Text
