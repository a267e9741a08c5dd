/*
 * Deep copies, compares and frees media types. CopyMediaType and FreeMediaType do the ownership
 * work on plain records: the format block lives in COM task memory and pUnk carries a counted
 * reference. CMediaType and the Create and Delete helpers build on these two. CopyMediaType
 * overwrites its target without freeing it, so Set frees the old content first.
 */
#include "mediatype.h"

#include <cstring>

namespace
{
// Two zero lengths are equal whatever the pointers hold, while a non-zero length without a block
// equals nothing.
bool FormatBlocksEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    if (a.cbFormat != b.cbFormat)
        return false;
    if (a.cbFormat == 0)
        return true;
    return a.pbFormat != nullptr && b.pbFormat != nullptr && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}
} // namespace

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* ptype)
{
    InitMediaType();
    majortype = *ptype;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr)
{
    // Set frees the current content before copying, so the pointers must be null by then, not
    // uninitialised.
    InitMediaType();
    const HRESULT hr = Set(type);
    if (phr != nullptr)
        *phr = hr;
}

// The cast picks the AM_MEDIA_TYPE constructor; without it this one would delegate to itself.
CMediaType::CMediaType(const CMediaType& type, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(type), phr)
{
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& type)
{
    // The result of Set is dropped here; after a failed copy the object is a blank type. Call Set
    // directly where failure must be noticed.
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type)
{
    Set(type);
    return *this;
}

bool CMediaType::operator==(const CMediaType& type) const
{
    return IsEqualGUID(majortype, type.majortype) && IsEqualGUID(subtype, type.subtype) &&
           IsEqualGUID(formattype, type.formattype) && FormatBlocksEqual(*this, type);
}

bool CMediaType::operator!=(const CMediaType& type) const
{
    return !(*this == type);
}

HRESULT CMediaType::Set(const CMediaType& type)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(type));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type)
{
    // Freeing first would destroy the source when a type is set from itself.
    if (&type == this)
        return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &type);
    // A failed copy has already written the source's GUIDs and flags, so the type is made blank
    // again. The old content is gone either way.
    if (FAILED(hr))
        InitMediaType();
    return hr;
}

BOOL CMediaType::IsValid() const
{
    return !IsEqualGUID(majortype, GUID_NULL);
}

void CMediaType::SetType(const GUID* ptype)
{
    majortype = *ptype;
}

void CMediaType::SetSubtype(const GUID* ptype)
{
    subtype = *ptype;
}

void CMediaType::SetFormatType(const GUID* pformattype)
{
    formattype = *pformattype;
}

ULONG CMediaType::GetSampleSize() const
{
    // A variable-size stream has no sample size to report.
    return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG size)
{
    // Zero stands for variable size. lSampleSize keeps its old value then, but GetSampleSize
    // reports 0.
    if (size == 0)
    {
        SetVariableSize();
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
}

void CMediaType::SetVariableSize()
{
    bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed)
{
    bTemporalCompression = bCompressed;
}

BOOL CMediaType::SetFormat(BYTE* pFormat, ULONG length)
{
    if (length != 0 && pFormat == nullptr)
        return FALSE;
    // Handled apart because AllocFormatBuffer answers a zero length with null, which would read as
    // a failure.
    if (length == 0)
    {
        ResetFormatBuffer();
        return TRUE;
    }
    BYTE* block = AllocFormatBuffer(length);
    if (block == nullptr)
        return FALSE;
    std::memcpy(block, pFormat, length);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0)
        return nullptr;
    // Keep a block that is already the right size.
    if (cbFormat == length && pbFormat != nullptr)
        return pbFormat;
    // The new block is obtained before the old one is freed, so running out of memory leaves the
    // format unchanged.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr)
        return nullptr;
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0)
        return nullptr;
    // Unlike AllocFormatBuffer, this keeps the existing bytes up to the shorter of the two
    // lengths.
    auto* block = static_cast<BYTE*>(CoTaskMemRealloc(pbFormat, length));
    if (block == nullptr)
        return nullptr; // the old block stays as it was
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat != nullptr)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType()
{
    // Pointers are overwritten, not freed, so the type must own nothing when this runs; call
    // FreeMediaType first otherwise.
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    // A fresh type describes fixed-size samples of one byte, like the platform's default.
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// GUID_NULL in the partial type acts as a wildcard. A partial type with only a major type set
// accepts any subtype and format of that major type. Once a format type is given the blocks must
// match too, so a partial type with a format type and no block rejects a type that has one.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const
{
    if (!IsEqualGUID(ppartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, ppartial->majortype))
        return FALSE;
    if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, ppartial->subtype))
        return FALSE;
    if (!IsEqualGUID(ppartial->formattype, GUID_NULL))
    {
        if (!IsEqualGUID(formattype, ppartial->formattype))
            return FALSE;
        if (!FormatBlocksEqual(*this, *ppartial))
            return FALSE;
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    if (pSrc == nullptr)
        return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr)
        return nullptr;
    // After a failed copy the record holds neither block nor reference, so freeing the record
    // alone is enough.
    if (FAILED(CopyMediaType(pmt, pSrc)))
    {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    if (pmtTarget == nullptr || pmtSource == nullptr)
        return E_POINTER;
    if (pmtTarget == pmtSource)
        return S_OK;
    *pmtTarget = *pmtSource;
    // The structure assignment left the target pointing at the source's block. Clearing both
    // fields keeps a failure below from leaving two owners, and the length returns only once the
    // bytes are in place.
    pmtTarget->pbFormat = nullptr;
    pmtTarget->cbFormat = 0;
    if (pmtSource->cbFormat != 0)
    {
        // A length without a block cannot be copied; the target keeps no format at all.
        if (pmtSource->pbFormat == nullptr)
        {
            // This pointer was copied without AddRef; left in place, a later FreeMediaType would
            // release a reference that was never taken.
            pmtTarget->pUnk = nullptr;
            return E_INVALIDARG;
        }
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr)
        {
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
        pmtTarget->cbFormat = pmtSource->cbFormat;
    }
    // The reference is taken last, when nothing can fail any more.
    if (pmtTarget->pUnk != nullptr)
        pmtTarget->pUnk->AddRef();
    return S_OK;
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt)
{
    // Testing both fields also clears a length that has no block; CoTaskMemFree accepts null.
    if (mt.cbFormat != 0 || mt.pbFormat != nullptr)
    {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk != nullptr)
    {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}
