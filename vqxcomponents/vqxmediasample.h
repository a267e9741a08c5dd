#pragma once
// A media sample of the framework allocator: a buffer inside the allocator's
// memory with the DirectShow sample properties, plus the framework's property
// block and two scale values. When its last reference goes, the sample
// returns to its allocator.

#include <windows.h>
#include <strmif.h>

#include <vector>

#include <mediatype.h>
#include <vqxinterfaces.h>

class CVqxMemAllocator;

class CVqxMediaSample
    : public IMediaSample2
    , public IVqxMediaSampleEx
{
public:
    CVqxMediaSample(CVqxMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer);
    ~CVqxMediaSample();
    CVqxMediaSample(const CVqxMediaSample&) = delete;
    CVqxMediaSample& operator=(const CVqxMediaSample&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaSample
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL bIsPreroll) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2: the AM_SAMPLE2_PROPERTIES fields that lie wholly within
    // the byte count are read or written; the buffer itself cannot be moved.
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    // IVqxMediaSample
    HRESULT STDMETHODCALLTYPE GetPropertyBlock(ULONG* pcbBlock, BYTE** ppBlock) override;
    HRESULT STDMETHODCALLTYPE SetPropertyBlock(ULONG cbBlock, const BYTE* pBlock) override;
    HRESULT STDMETHODCALLTYPE SetScale1(double scale) override;
    HRESULT STDMETHODCALLTYPE SetScale2(double scale) override;
    HRESULT STDMETHODCALLTYPE GetScale1(double* pScale) override;
    HRESULT STDMETHODCALLTYPE GetScale2(double* pScale) override;

    // IVqxMediaSampleEx
    HRESULT STDMETHODCALLTYPE GetPropertyBlockSize(ULONG* pcbBlock) override;

    // For the allocator: a sample handed out starts with one reference and
    // the properties of a fresh sample.
    void PrepareForUse();
    bool IsIdle() const { return m_cRef == 0; }

private:
    void SetFlag(DWORD flag, BOOL set);
    HRESULT ReplaceMediaType(const AM_MEDIA_TYPE* pMediaType);

    CVqxMemAllocator* const m_pAllocator; // not held: outstanding samples hold the allocator
    BYTE* const m_pBuffer;
    const LONG m_cbBuffer;
    volatile LONG m_cRef = 0;

    LONG m_lActual = 0;
    DWORD m_dwFlags = 0; // AM_SAMPLE_* bits, AM_SAMPLE_TYPECHANGED exactly when m_mediaType is set
    DWORD m_dwTypeSpecificFlags = 0;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    bool m_bMediaTimeValid = false;
    LONGLONG m_llMediaStart = 0;
    LONGLONG m_llMediaEnd = 0;
    UniqueMediaType m_mediaType;

    std::vector<BYTE> m_propertyBlock;
    double m_scale1 = 1.0;
    double m_scale2 = 1.0;
};
