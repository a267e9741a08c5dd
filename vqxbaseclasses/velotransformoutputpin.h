#pragma once
// The transform filter's output pin: hands connection steps to its filter,
// proposes the filter's output types, and answers position and seeking
// queries through the platform's seeking pass-through to the input side.

#include "velooutputpin.h"

class CVeloTransformFilter;

class CVeloTransformOutputPin : public CVeloOutputPin
{
public:
    CVeloTransformOutputPin(LPCWSTR objectName, CVeloTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);
    ~CVeloTransformOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProps) override;

    // Streaming thread: makes mt the connection type, as a sample's type
    // change gives the output a new type. E_OUTOFMEMORY leaves the type.
    HRESULT ChangeStreamType(const CMediaType& mt);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

protected:
    CVeloTransformFilter* const m_pTransformFilter;
    IUnknown* m_pPosition = nullptr;
    // Guards m_mt against ChangeStreamType, which runs under the streaming
    // lock and so cannot take the filter lock. A leaf: nothing is taken inside.
    CCritSec m_csStreamType;

private:
    HRESULT CreatePosition();
};
