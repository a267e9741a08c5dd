#pragma once
// The transform filter's input pin: hands connection, allocator and streaming
// steps to its filter and takes the filter's streaming lock around samples.

#include "veloinputpin.h"

class CVeloTransformFilter;

class CVeloTransformInputPin : public CVeloInputPin
{
public:
    CVeloTransformInputPin(LPCWSTR objectName, CVeloTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);
    ~CVeloTransformInputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckStreaming() override;

    // IPin
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;

    // The type the values arrive in: the connection type, or the type change
    // a sample carried since the pin was last given a type while stopped.
    const CMediaType& StreamType() const { return m_streamTypeChanged ? m_streamType : m_mt; }

    // A type change the filter cannot carry through ends the stream with an
    // error, as a type the pin cannot take does: samples are refused until
    // the next flush, so that none is read in a type it does not have.
    HRESULT RefuseTypeChange();

    // The quality sink set on this pin, if any.
    IQualityControl* QualitySink() const { return m_pQSink; }

    // The allocator the pin is taking on: while the upstream pin is telling it
    // about a new allocator, that one, otherwise the pin's own.
    IMemAllocator* NegotiatedAllocator() const { return m_pNotifiedAllocator != nullptr ? m_pNotifiedAllocator : m_pAllocator; }

protected:
    CVeloTransformFilter* const m_pTransformFilter;
    // Set only during NotifyAllocator; not referenced.
    IMemAllocator* m_pNotifiedAllocator = nullptr;
    // The type of the latest accepted type change: written under the streaming
    // lock, cleared under the filter lock when the pin is given a type while stopped.
    CMediaType m_streamType;
    bool m_streamTypeChanged = false;
};
