#pragma once
// ATL's exception: an HRESULT thrown by value.

#include <windows.h>

class CAtlException
{
public:
    CAtlException(HRESULT hr = E_FAIL) noexcept
        : m_hr(hr)
    {
    }
    operator HRESULT() const noexcept { return m_hr; }

    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr)
{
    throw CAtlException(hr);
}
