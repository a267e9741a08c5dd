#pragma once
// The transform filter's input pin: hands connection, allocator and streaming
// steps to its filter and takes the filter's streaming lock around samples.

#include "veloinputpin.h"

class CVeloTransformFilter;

// Every step hands on to the filter (velotransformfilter.h): a filter
// derives from CVeloTransformFilter, not from this pin; all overrides below
// are optional for a pin derived from it.
// Locks: Receive and EndOfStream take the streaming lock (one sample or end
//   of stream at a time, and none while the filter's Stop stops streaming);
//   BeginFlush and EndFlush take the filter lock. The connection steps run
//   under the filter lock the kit holds. NewSegment, GetAllocatorRequirements
//   and NotifyAllocator take none.
// What each override does:
//   CheckMediaType: CheckInputType, then CheckTransform against a copy of
//     the connected output's type (CopyStreamType); failures refuse (S_FALSE).
//   SetMediaType: stopped (connecting): the connection type and the upstream
//     description; streaming (a sample's type change): StreamType only. Then
//     the filter's SetMediaType(input), result ignored; S_OK.
//   CheckConnect: the filter's CheckConnect(input), then the plain pin's.
//   BreakConnect: the filter's BreakConnect(input), result ignored, then the
//     plain pin's. CompleteConnect: the filter's, any success as S_OK.
//   CheckStreaming: output unconnected VFW_E_NOT_CONNECTED, stopped
//     VFW_E_WRONG_STATE, a failed stream its failure (VFW_E_RUNTIME_ERROR
//     after a refused type, the filter's own after FailStream), else S_OK;
//     neither a flush nor the stream-enabled flag refuses here (the output
//     pin's flag gates delivery).
//   Receive: [streaming lock] the kit's checks and properties, then the
//     filter's Receive. EndOfStream: [streaming lock] CheckStreaming, then the
//     filter's EndOfStream.
//   BeginFlush, EndFlush: [filter lock] the flushing mark, and the filter's
//     BeginFlush or EndFlush while the output is connected; EndFlush then
//     clears a failed stream [streaming lock, after the sample in progress].
//   NewSegment: the segment stored, then the filter's NewSegment.
//   NotifyAllocator: the filter's NotifyAllocator (NegotiatedAllocator is the
//     new allocator meanwhile), then the plain pin's.
//   GetAllocatorRequirements: the filter's.
// Threads: Receive, EndOfStream, NewSegment: upstream's streaming thread.
//   BeginFlush, EndFlush: the upstream caller's. Connection and allocator
//   steps: the application thread.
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

    // The filter's own step failed and the graph has been told: every later
    // sample and end of stream is refused with hr (streaming lock), until a
    // flush ends or the filter stops, so the failure is sent once.
    void FailStream(HRESULT hr);
    // Streaming lock: the stream may go on (the filter's Stop).
    void ClearStreamFailure();

    // The quality sink set on this pin, if any.
    IQualityControl* QualitySink() const { return m_pQSink; }

    // The allocator the pin is taking on: while the upstream pin is telling it
    // about a new allocator, that one, otherwise the pin's own.
    IMemAllocator* NegotiatedAllocator() const
    {
        return m_pNotifiedAllocator != nullptr ? m_pNotifiedAllocator : m_pAllocator.Get();
    }

protected:
    // A refused sample type fails the stream in this pin's one field.
    void MarkStreamFailed() override;

    CVeloTransformFilter* const m_pTransformFilter;
    // Set only during NotifyAllocator; not referenced.
    IMemAllocator* m_pNotifiedAllocator = nullptr;
    // The type of the latest accepted type change: written under the streaming
    // lock, cleared under the filter lock when the pin is given a type while stopped.
    CMediaType m_streamType;
    bool m_streamTypeChanged = false;
    // The failed-stream state, the one field for it (a refused sample type
    // marks it VFW_E_RUNTIME_ERROR through MarkStreamFailed, not the kit's
    // run-time error mark): S_OK, or what CheckStreaming refuses samples and
    // end of stream with. Streaming lock, always: set in Receive (FailStream,
    // RefuseSampleType),
    // cleared by EndFlush and the filter's Stop, which take it for that.
    HRESULT m_streamFailure = S_OK;
};
