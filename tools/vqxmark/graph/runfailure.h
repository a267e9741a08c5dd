#pragma once
// The first failure of a streaming thread, kept for the thread that runs the
// graph and reads it once the graph has stopped.

#include "critsec.h"

#include <windows.h>

#include <string>

namespace Velotra::Mark
{

class CVqxRunFailure
{
public:
    // Keeps the failure unless one is kept already; true when it was kept.
    bool Report(HRESULT hr, const std::wstring& text);
    // S_OK while nothing failed.
    HRESULT Get(std::wstring* text) const;

private:
    mutable CCritSec m_lock;
    HRESULT m_hr = S_OK;
    std::wstring m_text;
};

} // namespace Velotra::Mark
