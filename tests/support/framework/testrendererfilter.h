#pragma once
// The frame the framework sinks of tests and benchmarks share: one input
// pin of type TPin, made as TPin(objectName, TFilter*, &hr, pinName), and a
// renderer to the graph (IAMFilterMiscFlags), so that the graph waits for
// its EC_COMPLETE. TFilter derives from it and adds the pin (AddInputPin)
// once its own members are set.

#include <new>

#include <windows.h>
#include <strmif.h>

#include "velobasefilter.h"

template <class TFilter, class TPin>
class CTestRendererFilter
    : public CVeloBaseFilter
    , public IAMFilterMiscFlags
{
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IAMFilterMiscFlags)
            return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        return CVeloBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return InputPinCount(); }
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int /*number*/, CVeloInputPin** ppPin) override
    {
        HRESULT hr = S_OK;
        *ppPin = new (std::nothrow) TPin(objectName, static_cast<TFilter*>(this), &hr, pinName);
        if (*ppPin == nullptr)
            return E_OUTOFMEMORY;
        return hr;
    }
    HRESULT CreateOutputPin(LPCWSTR, LPCWSTR, int, CVeloOutputPin**) override { return E_NOTIMPL; }

    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    TPin* Pin() { return static_cast<TPin*>(GetInputPin(0)); }

protected:
    // The object starts with one reference, held by the creator.
    CTestRendererFilter(LPCWSTR name, const CLSID& clsid)
        : CVeloBaseFilter(name, nullptr, clsid)
    {
        NonDelegatingAddRef();
    }
};
