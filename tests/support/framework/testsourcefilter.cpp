/*
 * Holds the media type, script and options that its single output pin reads back through the
 * filter while connecting and pushing. The pushing itself is done by the pin.
 */
#include "testsourcefilter.h"

#include <new>

#include "testsourcepin.h"

CTestSourceFilter::CTestSourceFilter(const CMediaType& type, TestScript script, TestSourceOptions options)
    : CVeloBaseFilter(L"Test source", nullptr, CLSID_VqxTestSource)
    , m_type(type)
    , m_script(std::move(script))
    , m_options(options)
{
    // This gives the creator its reference. The pin comes after the members are initialised,
    // because its constructor reads Options().
    NonDelegatingAddRef();
    AddOutputPin();
}

int CTestSourceFilter::GetPinCount()
{
    return OutputPinCount();
}

HRESULT CTestSourceFilter::CreateInputPin(LPCWSTR, LPCWSTR, int, CVeloInputPin**)
{
    return E_NOTIMPL;
}

HRESULT CTestSourceFilter::CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int /*number*/, CVeloOutputPin** ppPin)
{
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CTestSourcePin(objectName, this, &hr, pinName);
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    return hr;
}

CTestSourcePin* CTestSourceFilter::Pin()
{
    return static_cast<CTestSourcePin*>(GetOutputPin(0));
}
