#pragma once
// MFC modules among the loaded modules, and their language libraries.

#include <windows.h>

namespace Velotra::Text
{

// True when the module's file title, lower-cased, starts with "mfc"
// (MFC140U.DLL does, mymfc.dll does not).
bool IsMfcModule(HMODULE module);

// Loads the language library of the first loaded MFC module with a string
// table (mfc140u.dll: mfc140deu.dll for German, mfc140enu.dll otherwise) from
// that module's directory. Loaded libraries stay; a failed load is ignored.
void LoadMfcLanguageLibrary(LANGID language);

} // namespace Velotra::Text
