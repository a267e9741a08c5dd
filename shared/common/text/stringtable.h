#pragma once
// One string of a module's string table (RT_STRING blocks of 16 entries).

#include <windows.h>
#include <string>

namespace Velotra::Text
{

// Finds the id's block in exactly that language (0: the platform chooses)
// and copies the entry. An entry of length 0 counts as absent.
bool LoadStringFromModule(HMODULE hModule, UINT id, LANGID language, std::wstring& text);

// True when the module's resource types include RT_STRING; a module whose
// types cannot be enumerated has none.
bool HasStringTable(HMODULE hModule);

} // namespace Velotra::Text
