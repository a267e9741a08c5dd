#pragma once
// Enumerates the media types a pin proposes through CBasePin::GetMediaType;
// falls out of sync when the pin's media-type version changes.

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include "enumerator.h"

class CBasePin;

class CEnumMediaTypes : public CEnumerator<IEnumMediaTypes>
{
public:
    // pEnumMediaTypes, when given, is the enumerator to clone (position and version).
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    ~CEnumMediaTypes() override;

    // Types in task memory (DeleteMediaType); VFW_E_ENUM_OUT_OF_SYNC after the
    // pin's types changed; S_FALSE when fewer than cMediaTypes remain.
    HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    // S_FALSE, and the position left alone, when fewer than cMediaTypes remain.
    HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) override;

private:
    bool AreWeOutOfSync() const;

    const Microsoft::WRL::ComPtr<CBasePin> m_pPin;
    int m_Position = 0;
    LONG m_Version = 0;
};
