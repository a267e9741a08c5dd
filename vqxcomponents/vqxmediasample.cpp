/*
 * Carries one fixed slice of the allocator's memory through a filter graph, together with its
 * times, flags, media type, property block and scales. The allocator builds each sample idle with
 * a count of zero, and GetBuffer calls PrepareForUse before handing it out. The holders then read
 * and write the properties, and the final Release gives the sample back for reuse instead of
 * deleting it. Most yes-or-no properties are bits of one flag word, so the single setters and the
 * bulk SetProperties act on the same state.
 */
#include "vqxmediasample.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include <vfwmsgs.h>

#include <mediatype.h>

#include "vqxmemallocator.h"

namespace
{
// True when the field at offset with size lies within the first cb bytes.
constexpr bool Covers(DWORD cb, size_t offset, size_t size)
{
    // The end of the field must fit too: lActual sits at offset 12 and takes 4 bytes, so a count
    // of 16 covers it and 15 does not.
    return cb >= offset + size;
}

// Expands to two arguments, offset and size, which fill the last two parameters of Covers.
#define SAMPLE2_FIELD(field) offsetof(AM_SAMPLE2_PROPERTIES, field), sizeof(AM_SAMPLE2_PROPERTIES::field)
} // namespace

// The count stays at zero here, which is what marks the sample as idle until PrepareForUse sets it
// to one.
CVqxMediaSample::CVqxMediaSample(CVqxMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer)
    : m_pAllocator(pAllocator)
    , m_pBuffer(pBuffer)
    , m_cbBuffer(cbBuffer)
    , m_lActual(cbBuffer)
{
}

// The buffer is not freed here: it is part of the pool's single block, which the allocator
// releases after destroying the samples.
CVqxMediaSample::~CVqxMediaSample() = default;

HRESULT STDMETHODCALLTYPE CVqxMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // IUnknown is answered through the same base each time, because COM identity needs one pointer
    // value and the two bases each carry their own IUnknown.
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2)
        *ppv = static_cast<IMediaSample2*>(this);
    else if (riid == IID_IVqxMediaSample || riid == IID_IVqxMediaSampleEx)
        *ppv = static_cast<IVqxMediaSampleEx*>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CVqxMediaSample::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CVqxMediaSample::Release()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
    {
        // The allocator may be destroyed by this, and this sample with it.
        m_pAllocator->ReturnSample(this);
    }
    // Uses the local copy of the count, since the sample may no longer exist after ReturnSample.
    return static_cast<ULONG>(ref);
}

// Wipes what the previous user left behind. GetBuffer calls this before it applies the start time
// and the discontinuity mark, as the reset would erase both.
void CVqxMediaSample::PrepareForUse()
{
    // A fresh sample counts as full; a producer that writes less has to call SetActualDataLength.
    m_lActual = m_cbBuffer;
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    m_tStart = m_tStop = 0;
    m_bMediaTimeValid = false;
    m_llMediaStart = m_llMediaEnd = 0;
    m_mediaType.Reset();
    m_propertyBlock.clear();
    m_scale1 = m_scale2 = 1.0;
    // A plain store is enough because the sample has already left the free list and has not yet
    // been given to a caller.
    m_cRef = 1;
}

void CVqxMediaSample::SetFlag(DWORD flag, BOOL set)
{
    if (set)
        m_dwFlags |= flag;
    else
        m_dwFlags &= ~flag;
}

// The pointer is only good while the caller holds a reference, since the allocator may free or
// reuse the memory once the sample is back.
HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetPointer(BYTE** ppBuffer)
{
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG STDMETHODCALLTYPE CVqxMediaSample::GetSize()
{
    return m_cbBuffer;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    if ((m_dwFlags & AM_SAMPLE_TIMEVALID) == 0)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_tStart;
    // Without a stop time the end is made up as one unit after the start, so a start of 1000 gives
    // 1001, and the success code tells the caller so.
    if ((m_dwFlags & AM_SAMPLE_STOPVALID) == 0)
    {
        *pTimeEnd = m_tStart + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_tStop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (pTimeStart == nullptr)
    {
        // A null start clears both times, whatever pTimeEnd holds, because a stop time has no
        // meaning without a start.
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_tStart = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd != nullptr)
    {
        m_tStop = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    }
    else
    {
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::IsSyncPoint()
{
    return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) != 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    SetFlag(AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::IsPreroll()
{
    return (m_dwFlags & AM_SAMPLE_PREROLL) != 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetPreroll(BOOL bIsPreroll)
{
    SetFlag(AM_SAMPLE_PREROLL, bIsPreroll);
    return S_OK;
}

LONG STDMETHODCALLTYPE CVqxMediaSample::GetActualDataLength()
{
    return m_lActual;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetActualDataLength(LONG length)
{
    // Both ends are allowed: with a 4096-byte buffer, 0 and 4096 pass while -1 and 4097 are
    // refused and the old length stays.
    if (length < 0 || length > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    if (ppMediaType == nullptr)
        return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE with a null pointer means the sample carries no type of its own; otherwise the
    // caller receives a copy to free.
    if (!m_mediaType)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_mediaType.Get());
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Builds the copy before letting go of the old type, so a failure leaves the sample unchanged and
// the argument may even be the sample's own type, as GetProperties hands out. Null removes the
// type, and the flag is set or cleared to match.
HRESULT CVqxMediaSample::ReplaceMediaType(const AM_MEDIA_TYPE* pMediaType)
{
    UniqueMediaType copy;
    if (pMediaType != nullptr)
    {
        if (pMediaType->cbFormat != 0 && pMediaType->pbFormat == nullptr)
            return E_INVALIDARG;
        copy.Reset(CreateMediaType(pMediaType));
        if (!copy)
            return E_OUTOFMEMORY;
    }
    m_mediaType = std::move(copy);
    SetFlag(AM_SAMPLE_TYPECHANGED, static_cast<bool>(m_mediaType));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    return ReplaceMediaType(pMediaType);
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::IsDiscontinuity()
{
    return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetDiscontinuity(BOOL bDiscontinuity)
{
    SetFlag(AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    // Media times have their own valid mark outside the flag word, so GetProperties does not
    // report them.
    if (!m_bMediaTimeValid)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_llMediaStart;
    *pTimeEnd = m_llMediaEnd;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (pTimeStart == nullptr)
    {
        m_bMediaTimeValid = false;
        return S_OK;
    }
    // Unlike SetTime, a start without an end is refused, and the earlier media times remain.
    if (pTimeEnd == nullptr)
        return E_POINTER;
    m_llMediaStart = *pTimeStart;
    m_llMediaEnd = *pTimeEnd;
    m_bMediaTimeValid = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties)
{
    if (pbProperties == nullptr && cbProperties != 0)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES properties = {};
    const DWORD cb = std::min<DWORD>(cbProperties, sizeof(properties));
    // Reports the bytes really filled in, so a caller offering more than the structure sees the
    // structure's size.
    properties.cbData = cb;
    properties.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    properties.dwSampleFlags = m_dwFlags;
    properties.lActual = m_lActual;
    properties.tStart = m_tStart;
    properties.tStop = m_tStop;
    properties.dwStreamId = m_dwStreamId;
    // This is the sample's own type, not a copy: the caller must not free it, and it goes stale
    // when the type is replaced or the sample is reused.
    properties.pMediaType = m_mediaType.Get();
    properties.pbBuffer = m_pBuffer;
    properties.cbBuffer = m_cbBuffer;
    if (cb != 0)
        std::memcpy(pbProperties, &properties, cb);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties)
{
    if (pbProperties == nullptr && cbProperties != 0)
        return E_POINTER;
    // Starting from zeros gives fields beyond the caller's count a defined value; the count passed
    // in decides what is used, not the cbData inside.
    AM_SAMPLE2_PROPERTIES in = {};
    std::memcpy(&in, pbProperties, std::min<DWORD>(cbProperties, sizeof(in)));

    // Check everything before changing anything.
    if (Covers(cbProperties, SAMPLE2_FIELD(lActual)) && (in.lActual < 0 || in.lActual > m_cbBuffer))
        return VFW_E_BUFFER_OVERFLOW;
    // The buffer fields may be present only with their current values, so a structure filled by
    // GetProperties can be edited and passed straight back.
    if (Covers(cbProperties, SAMPLE2_FIELD(pbBuffer)) && in.pbBuffer != m_pBuffer)
        return E_INVALIDARG;
    if (Covers(cbProperties, SAMPLE2_FIELD(cbBuffer)) && in.cbBuffer != m_cbBuffer)
        return E_INVALIDARG;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the size of the pointer field itself
    const bool typeGiven = Covers(cbProperties, SAMPLE2_FIELD(pMediaType));
    // The type is replaced ahead of the plain fields because copying it can fail, and a failure
    // here must leave all of them untouched.
    if (typeGiven && (in.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0)
    {
        const HRESULT hr = ReplaceMediaType(in.pMediaType);
        if (FAILED(hr))
            return hr;
    }

    if (Covers(cbProperties, SAMPLE2_FIELD(dwTypeSpecificFlags)))
        m_dwTypeSpecificFlags = in.dwTypeSpecificFlags;
    if (Covers(cbProperties, SAMPLE2_FIELD(dwSampleFlags)))
    {
        // The type-changed mark follows the media type the sample holds.
        if ((in.dwSampleFlags & AM_SAMPLE_TYPECHANGED) == 0)
            ReplaceMediaType(nullptr);
        // The other bits replace the old ones outright. If the caller passes the splice-point and
        // type-changed bits with a null type, only the splice point remains; if the count ends
        // before pMediaType, a type already held stays and keeps its mark.
        m_dwFlags = (in.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (m_mediaType ? AM_SAMPLE_TYPECHANGED : 0);
    }
    if (Covers(cbProperties, SAMPLE2_FIELD(lActual)))
        m_lActual = in.lActual;
    // Storing a time does not make it valid: GetTime goes by the bits taken from dwSampleFlags
    // above.
    if (Covers(cbProperties, SAMPLE2_FIELD(tStart)))
        m_tStart = in.tStart;
    if (Covers(cbProperties, SAMPLE2_FIELD(tStop)))
        m_tStop = in.tStop;
    if (Covers(cbProperties, SAMPLE2_FIELD(dwStreamId)))
        m_dwStreamId = in.dwStreamId;
    return S_OK;
}

// Hands out a CoTaskMemAlloc copy that the caller frees; the size stays zero if the allocation
// fails.
HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetPropertyBlock(ULONG* pcbBlock, BYTE** ppBlock)
{
    if (pcbBlock == nullptr || ppBlock == nullptr)
        return E_POINTER;
    *pcbBlock = 0;
    // An empty block is still a block the caller can free and hand on.
    *ppBlock = static_cast<BYTE*>(CoTaskMemAlloc(std::max<size_t>(m_propertyBlock.size(), 1)));
    if (*ppBlock == nullptr)
        return E_OUTOFMEMORY;
    if (!m_propertyBlock.empty())
        std::memcpy(*ppBlock, m_propertyBlock.data(), m_propertyBlock.size());
    *pcbBlock = static_cast<ULONG>(m_propertyBlock.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetPropertyBlockSize(ULONG* pcbBlock)
{
    if (pcbBlock == nullptr)
        return E_POINTER;
    *pcbBlock = static_cast<ULONG>(m_propertyBlock.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetPropertyBlock(ULONG cbBlock, const BYTE* pBlock)
{
    if (pBlock == nullptr && cbBlock != 0)
        return E_POINTER;
    try
    {
        // Copies the bytes, so the caller keeps its own block; a count of zero empties the stored
        // one.
        m_propertyBlock.assign(pBlock, pBlock + cbBlock);
    }
    catch (const std::bad_alloc&)
    {
        // An exception must not cross the COM boundary, so it becomes an error code.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetScale1(double scale)
{
    m_scale1 = scale;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::SetScale2(double scale)
{
    m_scale2 = scale;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetScale1(double* pScale)
{
    if (pScale == nullptr)
        return E_POINTER;
    *pScale = m_scale1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMediaSample::GetScale2(double* pScale)
{
    if (pScale == nullptr)
        return E_POINTER;
    *pScale = m_scale2;
    return S_OK;
}
