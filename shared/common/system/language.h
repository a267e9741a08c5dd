#pragma once
// The user's display language: stored per user as HKCU\SOFTWARE\Velotra\Locale
// "LCID", activated for the library, and the helpers that normalise and name
// languages.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Velotra
{

// The activated language; 0 while no stored language was found.
extern std::atomic<std::uint16_t> g_activatedLanguage;

// The default locale of the language's primary language; 0 and 0xFFFF stand
// for the activated language (the user's UI language while none is). Runs
// ActivateLanguage first while no language is activated.
LCID NormalizeLanguage(LANGID language);

// The English language name, "_" and the country abbreviation, and the ANSI
// code page after "." where the OEM code page is only a placeholder
// ("English_USA", "German_DEU"); parts that cannot be read are left out.
std::wstring GetLocaleName(LCID locale);

// Reads the stored language (the low word of "LCID"; 0 stores none) and,
// when there is one, activates it for the library, the calling thread (UI
// language and locale) and the C runtime (collation, character types, money
// and time; numbers keep theirs).
void ActivateLanguage();

} // namespace Velotra
