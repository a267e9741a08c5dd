/*
 * Steps an index through the pin's GetMediaType until the pin answers something other than S_OK,
 * and hands each type out as its own task-memory copy. The pin's media-type version is recorded at
 * construction; Next, Skip and Clone compare it first and refuse to work once it differs, until
 * Reset records the current one. The enumerator holds a reference on the pin, so the pin outlives
 * it.
 */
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

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
    {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::Release()
{
    // The count is kept in a local because the member is gone after delete this.
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

bool CEnumMediaTypes::AreWeOutOfSync() const
{
    return m_pPin->GetMediaTypeVersion() != m_Version;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched)
{
    if (ppMediaTypes == nullptr)
        return E_POINTER;
    // Without a count to report, only one type at a time can be asked for.
    if (pcFetched == nullptr && cMediaTypes != 1)
        return E_INVALIDARG;
    if (pcFetched != nullptr)
        *pcFetched = 0;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG fetched = 0;
    while (fetched < cMediaTypes)
    {
        // A new object each round gives the pin a blank type to fill, and its destructor frees
        // that content once the copy is made.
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
            // With position 2 and three types asked for, a failure on the third copy finds
            // position 4 and fetched 2, so the position returns to 2 and the call can be repeated.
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
    // A request for zero types ends here with S_OK, since 0 equals 0.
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
