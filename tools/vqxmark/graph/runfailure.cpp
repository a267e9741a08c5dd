#include "graph/runfailure.h"

namespace Velotra::Mark
{

bool CVqxRunFailure::Report(HRESULT hr, const std::wstring& text)
{
    CAutoLock lock(&m_lock); // failure lock: read by the graph's thread after the run
    if (m_hr != S_OK)
        return false;
    m_hr = FAILED(hr) ? hr : E_FAIL;
    m_text = text;
    return true;
}

HRESULT CVqxRunFailure::Get(std::wstring* text) const
{
    CAutoLock lock(&m_lock); // failure lock: written by a streaming thread
    if (text != nullptr)
        *text = m_text;
    return m_hr;
}

} // namespace Velotra::Mark
