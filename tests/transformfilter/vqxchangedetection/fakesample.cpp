/*
 * Implements a media sample over a byte vector whose answers are steered by public fields: a test
 * sets failPointer, vqxSample or actualLength, hands the object to the code it exercises, then
 * reads back the buffer, the scales and the call count. Times, sync point, preroll and media type
 * have fixed answers, so setting them leaves no trace.
 */
#include "fakesample.h"

#include <vfwmsgs.h>

FakeSample::FakeSample(long size, BYTE fill)
    : actualLength(size)
    , buffer(static_cast<size_t>(size), fill)
{
}

STDMETHODIMP FakeSample::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // Both identifiers lead to the same IMediaSample pointer, so repeated queries for IUnknown
    // agree, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IMediaSample)
        *ppv = static_cast<IMediaSample*>(this);
    else if (riid == IID_IVqxMediaSample && vqxSample)
        *ppv = static_cast<IVqxMediaSample*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeSample::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

STDMETHODIMP_(ULONG) FakeSample::Release()
{
    // Reaching zero frees nothing, and a surplus Release takes the signed count to -1, which
    // References() makes visible.
    return static_cast<ULONG>(--m_references);
}

STDMETHODIMP FakeSample::GetPointer(BYTE** ppBuffer)
{
    // Only failure codes take effect: with failPointer set to S_FALSE the caller still gets the
    // buffer and S_OK.
    if (FAILED(failPointer))
    {
        *ppBuffer = nullptr;
        return failPointer;
    }
    *ppBuffer = buffer.data();
    return S_OK;
}

STDMETHODIMP_(long) FakeSample::GetSize()
{
    return static_cast<long>(buffer.size());
}

STDMETHODIMP FakeSample::GetTime(REFERENCE_TIME*, REFERENCE_TIME*)
{
    return VFW_E_SAMPLE_TIME_NOT_SET;
}

STDMETHODIMP FakeSample::SetTime(REFERENCE_TIME*, REFERENCE_TIME*)
{
    return S_OK;
}

STDMETHODIMP FakeSample::IsSyncPoint()
{
    return S_FALSE;
}

STDMETHODIMP FakeSample::SetSyncPoint(BOOL)
{
    return S_OK;
}

STDMETHODIMP FakeSample::IsPreroll()
{
    return S_FALSE;
}

STDMETHODIMP FakeSample::SetPreroll(BOOL)
{
    return S_OK;
}

STDMETHODIMP_(long) FakeSample::GetActualDataLength()
{
    return actualLength;
}

STDMETHODIMP FakeSample::SetActualDataLength(long length)
{
    // A 4-byte buffer takes lengths 0 to 4 and refuses 5, keeping the old length. A test that
    // wants an excessive length writes actualLength directly.
    if (length < 0 || length > GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    actualLength = length;
    return S_OK;
}

STDMETHODIMP FakeSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    *ppMediaType = nullptr;
    return S_FALSE;
}

STDMETHODIMP FakeSample::SetMediaType(AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}

STDMETHODIMP FakeSample::IsDiscontinuity()
{
    return discontinuity ? S_OK : S_FALSE;
}

STDMETHODIMP FakeSample::SetDiscontinuity(BOOL bDiscontinuity)
{
    discontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP FakeSample::GetMediaTime(LONGLONG*, LONGLONG*)
{
    return VFW_E_MEDIA_TIME_NOT_SET;
}

STDMETHODIMP FakeSample::SetMediaTime(LONGLONG*, LONGLONG*)
{
    return S_OK;
}

STDMETHODIMP FakeSample::GetPropertyBlock(ULONG* pcbBlock, BYTE** ppBlock)
{
    *pcbBlock = 0;
    *ppBlock = nullptr;
    return S_OK;
}

STDMETHODIMP FakeSample::SetPropertyBlock(ULONG, const BYTE*)
{
    return S_OK;
}

STDMETHODIMP FakeSample::SetScale1(double scale)
{
    // Shared by both setters, so a call shows even when it passes the initial 1.0.
    ++scaleCalls;
    scale1 = scale;
    return S_OK;
}

STDMETHODIMP FakeSample::SetScale2(double scale)
{
    ++scaleCalls;
    scale2 = scale;
    return S_OK;
}

STDMETHODIMP FakeSample::GetScale1(double* pScale)
{
    *pScale = scale1;
    return S_OK;
}

STDMETHODIMP FakeSample::GetScale2(double* pScale)
{
    *pScale = scale2;
    return S_OK;
}
