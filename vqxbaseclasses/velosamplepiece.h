#pragma once
// One piece of a media sample, for a transform whose output buffer cannot
// take the whole sample: the piece's bytes are the whole sample's from an
// offset; its times and flags are those of the output sample made for it.
// It lives on the stack for one Transform call, which must not keep it.

#include <windows.h>
#include <strmif.h>

class CVeloSamplePiece : public IMediaSample
{
public:
    // whole and properties stay referenced by the caller for the piece's life.
    CVeloSamplePiece(IMediaSample* whole, BYTE* bytes, LONG length, bool first, IMediaSample* properties);
    CVeloSamplePiece(const CVeloSamplePiece&) = delete;
    CVeloSamplePiece& operator=(const CVeloSamplePiece&) = delete;
    virtual ~CVeloSamplePiece() = default;

    // IUnknown: counted, never deleted.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample: read only.
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(long) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(long) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(long length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    IMediaSample* const m_whole;
    BYTE* const m_bytes;
    const LONG m_length;
    const bool m_first;
    IMediaSample* const m_properties;
    LONG m_references = 1;
};
