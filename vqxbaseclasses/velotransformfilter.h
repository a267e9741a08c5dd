#pragma once
// The framework's transform filter: one input pin, one output pin, and one
// delivered sample per received sample (several when its output outgrows an
// output buffer). Derived filters supply the media-type policy, the
// transform itself and the buffer-size conversion.

#include <atomic>

#include "velobasefilter.h"

class CVeloTransformInputPin;
class CVeloTransformOutputPin;

class CVeloTransformFilter : public CVeloBaseFilter
{
public:
    CVeloTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CVeloTransformFilter() override;

    // CBaseFilter / CVeloBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) override;
    HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) override;
    HRESULT AddInputPin() override;
    HRESULT AddOutputPin() override;
    HRESULT GetInputPinName(int number, BSTR* name) override;
    HRESULT GetOutputPinName(int number, BSTR* name) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // Media-type policy and the transform, supplied by the derived filter.
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckOutputType(const CMediaType* mtOut) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* pMediaType) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut);
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) = 0;

    // Allocators: the output's buffers are sized from the input's.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest);
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps);
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly);

    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT AlterQuality(Quality q);
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

    // Streaming, called by the input pin (Receive and EndOfStream under the streaming lock).
    // Receive applies a type change the sample carries: the input's values
    // follow it, and an output type that follows from it (GetOutputTypeFor)
    // goes downstream on the first output sample once downstream accepts it
    // (else the change is refused, RefuseTypeChange). Up to that first
    // delivery a failure undoes the change. A sample whose output does not
    // fit one output buffer is transformed and delivered in pieces, its
    // times shared out by value, discontinuity and sync point on the first.
    // A failure of the filter's own steps is sent to the graph as
    // EC_ERRORABORT; a failed delivery is downstream's to report, and an
    // output allocator decommitted by a stopping downstream pin is a stop.
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Size of a buffer on the other side: input to output when inputToOutput is TRUE.
    virtual ULONG ConvertBufferSize(BOOL inputToOutput, ULONG size);

    // Optional: the output type that follows from an input type a sample
    // carries (streaming lock). S_OK with the type; S_FALSE (the default):
    // the output type stays.
    virtual HRESULT GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut);

    // The pins' media-type checks refuse (S_FALSE), never fail.
    static HRESULT AsRefusal(HRESULT hr) { return FAILED(hr) ? S_FALSE : hr; }

    CVeloTransformInputPin* InputPin() const { return m_pInput; }
    CVeloTransformOutputPin* OutputPin() const { return m_pOutput; }

protected:
    CVeloTransformInputPin* m_pInput = nullptr;
    CVeloTransformOutputPin* m_pOutput = nullptr;
    // Set once both pins exist; from then on the pin lists never change.
    std::atomic<bool> m_pinsCreated{false};
    BOOL m_bEOSDelivered = FALSE;

private:
    bool BothPinsConnected() const;
    struct TypeChange;
    HRESULT BeginTypeChange(const AM_MEDIA_TYPE& changedType, TypeChange& change);
    void UndoTypeChange(const TypeChange& change);
    HRESULT TransformAndDeliver(IMediaSample* pSample, const CMediaType* outputType, bool& delivered);
    HRESULT DeliverPiece(IMediaSample* pSample, LONG offset, LONG length, const CMediaType* outputType,
                         LONG& taken, bool& ownFailure);
    void SharePieceProperties(IMediaSample* pSample, IMediaSample* pOut, LONG offset, LONG taken, LONG length);
    HRESULT AbortStream(HRESULT hr);
};
