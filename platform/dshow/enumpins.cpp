#include "enumpins.h"

#include <vfwmsgs.h>

#include <new>

#include "basefilter.h"
#include "basepin.h"

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_pFilter(pFilter)
{
    // Position, count and version are copied as a set, because the count only bounds the position
    // for the version it was read with.
    if (pEnumPins != nullptr)
    {
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
    }
    else
    {
        m_PinCount = m_pFilter->GetPinCount();
        m_Version = m_pFilter->GetPinVersion();
    }
}

CEnumPins::~CEnumPins() = default;

bool CEnumPins::AreWeOutOfSync() const
{
    return m_pFilter->GetPinVersion() != m_Version;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched)
{
    const HRESULT checked = CheckNextArguments(ppPins, cPins, pcFetched);
    if (FAILED(checked))
        return checked;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_PinCount)
    {
        CBasePin* pin = m_pFilter->GetPin(m_Position);
        if (pin == nullptr)
            break;
        ++m_Position;
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG cPins)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // A skip past the end moves nothing, as the platform's enumerators do.
    const ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    // With five pins and position 3, left is 2: Skip(2) moves to 5 and succeeds, Skip(3) stays at
    // 3. Comparing unsigned values before the cast keeps a huge cPins from turning negative.
    if (cPins > left)
        return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset()
{
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    // Only a refreshed version lets Next, Skip and Clone work again after a pin change.
    m_Position = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = nullptr;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter.Get(), this);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
