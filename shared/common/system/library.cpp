/*
 * Ties a loaded library's lifetime to a CLibrary object and reads strings from libraries opened
 * for one lookup. LoadStringFromModuleFile keeps its CLibrary until it returns, so the text is
 * already in its own string when the library is freed.
 */
#include "system/library.h"

#include "diagnostics/veloraise.h"
#include "system/dynamiclibrary.h"
#include "system/language.h"
#include "text/stringtable.h"

CLibrary::CLibrary(const std::wstring& path, DWORD flags)
    : m_path(path)
    , m_hModule(nullptr)
    , m_owns(true)
{
    if (m_path.empty())
        return;
    m_hModule = Velotra::DynamicLibrary::Open(m_path, flags);
    if (m_hModule == nullptr)
        VELO_THROW_ARGS(38021, m_path);
}

CLibrary::~CLibrary()
{
    if (m_hModule != nullptr && m_owns)
        FreeLibrary(m_hModule);
}

std::wstring LoadStringFromModuleFile(UINT id, const std::wstring& path)
{
    // Only its resources are read: a message library's initialisation has no
    // business running in the host.
    const CLibrary library(path, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // While no language is activated, this call runs ActivateLanguage, which can change the
    // calling thread's UI language and locale.
    const LANGID language = LANGIDFROMLCID(Velotra::NormalizeLanguage(0));
    std::wstring text;
    if (Velotra::Text::LoadStringFromModule(library.Handle(), id, language, text) ||
        Velotra::Text::LoadStringFromModule(library.Handle(), id, 0, text))
        return text;
    return std::wstring();
}
