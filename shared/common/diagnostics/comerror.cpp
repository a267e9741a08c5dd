#include "diagnostics/comerror.h"

#include "diagnostics/errorinfo.h"

namespace Velotra
{

HRESULT ToHRESULT(const CVeloException& exception) noexcept
{
    const HRESULT hr = exception.GetHResult();
    try
    {
        if (hr >= 0)
        {
            SetErrorInfo(0, nullptr);
            return hr;
        }
        const std::wstring noSource;
        Exception::SetErrorInfoDescription(exception.GetDescription(false),
                                           exception.HasSource() ? exception.GetSource() : noSource,
                                           static_cast<DWORD>(hr));
    }
    catch (...)
    {
        // Publishing failed (no COM on the thread, or a failed COM call): no
        // error object is better than a stale one; the HRESULT still stands.
        SetErrorInfo(0, nullptr);
    }
    return hr;
}

HRESULT ReturnHResult(const CodeLocation& where, HRESULT hr) noexcept
{
    if (SUCCEEDED(hr))
        return hr;
    try
    {
        CVeloException exception = CVeloException::FromHResult(hr);
        exception.SetSource(CVeloException::FormatLocation(where));
        return ToHRESULT(exception);
    }
    catch (...)
    {
        // Building the exception failed: the caller still gets its HRESULT.
        SetErrorInfo(0, nullptr);
        return hr;
    }
}

} // namespace Velotra
