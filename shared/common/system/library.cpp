#include "system/library.h"

#include "diagnostics/veloraise.h"
#include "system/dynamiclibrary.h"
#include "system/language.h"
#include "text/stringtable.h"

CLibrary::CLibrary(const std::wstring& path) : m_path(path), m_hModule(nullptr), m_owns(true)
{
    if (m_path.empty())
        return;
    m_hModule = Velotra::DynamicLibrary::Open(m_path);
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
    const CLibrary library(path);
    const LANGID language = LANGIDFROMLCID(Velotra::NormalizeLanguage(0));
    std::wstring text;
    if (Velotra::Text::LoadStringFromModule(library.Handle(), id, language, text) ||
        Velotra::Text::LoadStringFromModule(library.Handle(), id, 0, text))
        return text;
    return std::wstring();
}
