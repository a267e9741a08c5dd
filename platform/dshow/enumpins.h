#pragma once
// Enumerates a filter's pins through GetPinCount/GetPin; falls out of sync
// when the filter's pin version changes.

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include "enumerator.h"

class CBaseFilter;

class CEnumPins : public CEnumerator<IEnumPins>
{
public:
    // pEnumPins, when given, is the enumerator to clone (position and version).
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    ~CEnumPins() override;

    // VFW_E_ENUM_OUT_OF_SYNC after the pins changed; S_FALSE when fewer than cPins remain.
    HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    // S_FALSE, and the position left alone, when fewer than cPins remain.
    HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) override;
    // Back to the first pin, in sync with the filter's current pins.
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) override;

private:
    bool AreWeOutOfSync() const;

    const Microsoft::WRL::ComPtr<CBaseFilter> m_pFilter;
    int m_Position = 0;
    int m_PinCount = 0;
    LONG m_Version = 0;
};
