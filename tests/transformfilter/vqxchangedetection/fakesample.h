#pragma once
// A media sample on plain memory whose parts can misbehave: GetPointer can
// fail, the actual length can claim more than the buffer, and the extended
// sample interface can be missing. Records the scale it is given.

#include <vector>

#include <windows.h>
#include <strmif.h>

#include "vqxinterfaces.h"

class FakeSample
    : public IMediaSample
    , public IVqxMediaSample
{
public:
    // size bytes of buffer, all set to fill; the actual length starts at size.
    explicit FakeSample(long size, BYTE fill = 0xA5);

    HRESULT failPointer = S_OK; // GetPointer's result when set
    bool discontinuity = false;
    bool vqxSample = true; // answers IVqxMediaSample
    long actualLength;
    std::vector<BYTE> buffer;
    int scaleCalls = 0;
    double scale1 = 1.0;
    double scale2 = 1.0;

    // IUnknown: the test owns the object; reference counts are only counted.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    LONG References() const { return m_references; }

    // IMediaSample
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

    // IVqxMediaSample
    STDMETHODIMP GetPropertyBlock(ULONG* pcbBlock, BYTE** ppBlock) override;
    STDMETHODIMP SetPropertyBlock(ULONG cbBlock, const BYTE* pBlock) override;
    STDMETHODIMP SetScale1(double scale) override;
    STDMETHODIMP SetScale2(double scale) override;
    STDMETHODIMP GetScale1(double* pScale) override;
    STDMETHODIMP GetScale2(double* pScale) override;

private:
    LONG m_references = 0;
};
