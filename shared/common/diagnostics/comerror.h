#pragma once
// The bridge from CVeloException to COM's HRESULT plus error object, and the
// three patterns that end an HRESULT-returning operation:
//
//   boundary: return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT { ...; return S_OK; });
//   return:   return VELO_RETURN_HR(hr);   // a failed hr is located, published and returned
//   discard:  Velotra::ComDiscard(VELO_HERE, [&] { ... });

#include "diagnostics/codelocation.h"
#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"

#include <windows.h>
#include <utility>

#define VELO_RETURN_HR(hr) ::Velotra::ReturnHResult(VELO_HERE, (hr))

namespace Velotra
{

// Publishes the exception as the thread's COM error object (or clears it)
// and returns its HRESULT.
HRESULT ToHRESULT(const CVeloException& exception) noexcept;

// Runs the body; any exception is converted with the location and returned
// through ToHRESULT.
template <class Body>
HRESULT ComBoundary(const CodeLocation& where, Body&& body) noexcept
{
    try
    {
        return std::forward<Body>(body)();
    }
    catch (...)
    {
        return ToHRESULT(CVeloException::FromCurrentException(where));
    }
}

// A failed HRESULT is located here, published and returned; success passes
// through and leaves the thread's error object alone.
HRESULT ReturnHResult(const CodeLocation& where, HRESULT hr) noexcept;

// Runs the body; a failure is converted (releasing the memory reserve on
// out-of-memory) and dropped.
template <class Body>
void ComDiscard(const CodeLocation& where, Body&& body) noexcept
{
    try
    {
        std::forward<Body>(body)();
    }
    catch (...)
    {
        (void)CVeloException::FromCurrentException(where);
    }
}

} // namespace Velotra
