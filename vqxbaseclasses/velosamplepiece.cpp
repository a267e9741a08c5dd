/*
 * Shows a byte range of one sample as a sample in its own right, so that Transform can work
 * through a large input piece by piece. Bytes and length are fixed at construction, times and
 * flags are read from m_properties at each call, and a type change comes from m_whole. The setters
 * refuse, so neither sample's properties change through them.
 */
#include "velosamplepiece.h"

// For the last 400 bytes of a 1000-byte sample, DeliverPiece passes bytes + 600, length 400 and
// first false.
CVeloSamplePiece::CVeloSamplePiece(IMediaSample* whole, BYTE* bytes, LONG length, bool first, IMediaSample* properties)
    : m_whole(whole)
    , m_bytes(bytes)
    , m_length(length)
    , m_first(first)
    , m_properties(properties)
{
}

STDMETHODIMP CVeloSamplePiece::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // IMediaSample2 is refused, so a transform has to read the properties through the single
    // getters.
    if (riid == IID_IUnknown || riid == IID_IMediaSample)
    {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVeloSamplePiece::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

STDMETHODIMP_(ULONG) CVeloSamplePiece::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&m_references));
}

STDMETHODIMP CVeloSamplePiece::GetPointer(BYTE** ppBuffer)
{
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = m_bytes;
    return S_OK;
}

STDMETHODIMP_(long) CVeloSamplePiece::GetSize()
{
    // Equal to the actual data length: the piece has no spare room behind its data.
    return m_length;
}

STDMETHODIMP CVeloSamplePiece::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    return m_properties->GetTime(pTimeStart, pTimeEnd);
}

STDMETHODIMP CVeloSamplePiece::SetTime(REFERENCE_TIME*, REFERENCE_TIME*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVeloSamplePiece::IsSyncPoint()
{
    // SharePieceProperties clears this flag on the output sample for pieces after the first.
    return m_properties->IsSyncPoint();
}

STDMETHODIMP CVeloSamplePiece::SetSyncPoint(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVeloSamplePiece::IsPreroll()
{
    return m_properties->IsPreroll();
}

STDMETHODIMP CVeloSamplePiece::SetPreroll(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP_(long) CVeloSamplePiece::GetActualDataLength()
{
    return m_length;
}

STDMETHODIMP CVeloSamplePiece::SetActualDataLength(long)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVeloSamplePiece::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    // A type change belongs to the first piece, where its values begin.
    if (m_first)
        return m_whole->GetMediaType(ppMediaType);
    if (ppMediaType == nullptr)
        return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE with no type means no change, so later pieces do not announce the same one again.
    return S_FALSE;
}

STDMETHODIMP CVeloSamplePiece::SetMediaType(AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVeloSamplePiece::IsDiscontinuity()
{
    return m_properties->IsDiscontinuity();
}

STDMETHODIMP CVeloSamplePiece::SetDiscontinuity(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVeloSamplePiece::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    return m_properties->GetMediaTime(pTimeStart, pTimeEnd);
}

STDMETHODIMP CVeloSamplePiece::SetMediaTime(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}
