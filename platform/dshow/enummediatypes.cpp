#include "enummediatypes.h"

#include <vfwmsgs.h>

#include <climits>
#include <new>

#include "basepin.h"
#include "mediatype.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_pPin(pPin)
{
    // A clone inherits the recorded version, not the pin's current one, so it can never look in
    // sync at a position taken from an older list.
    if (pEnumMediaTypes != nullptr)
    {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    }
    else
    {
        m_Version = m_pPin->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() = default;

bool CEnumMediaTypes::AreWeOutOfSync() const
{
    return m_pPin->GetMediaTypeVersion() != m_Version;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched)
{
    const HRESULT checked = CheckNextArguments(ppMediaTypes, cMediaTypes, pcFetched);
    if (FAILED(checked))
        return checked;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG fetched = 0;
    while (fetched < cMediaTypes)
    {
        CMediaType type;
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK)
            break;
        AM_MEDIA_TYPE* copy = CreateMediaType(&type);
        if (copy == nullptr)
        {
            // Hand back nothing rather than a partial set the caller cannot tell from success.
            for (ULONG i = 0; i < fetched; ++i)
            {
                DeleteMediaType(ppMediaTypes[i]);
                ppMediaTypes[i] = nullptr;
            }
            m_Position -= static_cast<int>(fetched);
            if (pcFetched != nullptr)
                *pcFetched = 0;
            return E_OUTOFMEMORY;
        }
        ++m_Position;
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // The pin only tells whether a position exists by proposing its type. A
    // skip past the end moves nothing, as with the pin enumerator.
    int position = m_Position;
    for (ULONG i = 0; i < cMediaTypes; ++i, ++position)
    {
        CMediaType type;
        // The INT_MAX test comes first so that the increment of position cannot overflow.
        if (position == INT_MAX || m_pPin->GetMediaType(position, &type) != S_OK)
            return S_FALSE;
    }
    m_Position = position;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset()
{
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = nullptr;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin.Get(), this);
    // The new object starts with a count of 1, which becomes the caller's reference.
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
