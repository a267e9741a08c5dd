#pragma once
// Numbered string resources in the user's display language.

#include <windows.h>
#include <cstdint>
#include <string>

namespace Velotra::Text
{

// Which modules are searched after the library's own module.
enum class StringSearchMode : std::uint32_t
{
    OwnModule = 0,  // only the library's own module
    MfcModules = 1, // then loaded modules whose file title starts with "mfc"
    AllModules = 2, // then every loaded module with a string table (also any other value)
};

// A non-empty string, or raises the not-found error naming the id, the
// locale and the modules searched.
std::wstring LoadStringResource(UINT id, StringSearchMode mode);

// The same lookup in the given language (normalised; 0 is the activated
// language): for a thread other than the one whose locale the language was
// activated on, where the thread's own locale says nothing.
std::wstring LoadStringResource(UINT id, LANGID language, StringSearchMode mode);

} // namespace Velotra::Text
