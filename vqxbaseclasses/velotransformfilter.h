#pragma once
// The framework's transform filter: one input pin, one output pin, and one
// delivered sample per received sample (several when its output outgrows an
// output buffer). Derived filters supply the media-type policy, the
// transform itself and the buffer-size conversion.

#include <atomic>
#include <span>

#include "velobasefilter.h"

class CVeloTransformInputPin;
class CVeloTransformOutputPin;

// Locks: the base filter's (velobasefilter.h): the filter lock, also both
//   pins' lock, and the streaming lock, filter lock first. The output pin has
//   a leaf lock of its own for its connection type (velotransformoutputpin.h).
// Required: CheckInputType, CheckOutputType (S_OK accepts; S_FALSE or a
//   failure refuses), GetMediaType (the output's proposals from position 0),
//   Transform.
// Optional, with the default:
//   CheckTransform: S_OK. SetMediaType: nothing, S_OK (its result is ignored).
//   GetBlockSizes: one block in and out, both the input stream type's block
//     alignment (1 for a type without one): output bytes equal input bytes.
//   OutputBytesFor, InputBytesFor: whole blocks of GetBlockSizes, input
//     bytes to output bytes and back.
//   GetOutputTypeFor: S_FALSE (the output type stays when a sample changes
//     the input's).
//   DecideBufferSize: output buffers of OutputBytesFor the input
//     allocator's size (at least one output block); when the input allocator
//     tells no size (none yet, or 0 bytes, as a pass-through neighbour's
//     does) kDefaultOutputBuffer in whole output blocks, or downstream's
//     request when larger; at least 1 buffer; E_FAIL when the allocator
//     grants less. GetAllocatorRequirements: downstream's, sizes converted;
//     E_NOTIMPL while the output is unconnected. NotifyAllocator: the output
//     asks for a reconnection when the size DecideBufferSize would choose no
//     longer matches its buffers (an allocator that tells no size: when its
//     buffers are smaller than the default).
//   StartStreaming, StopStreaming: S_OK. AlterQuality: S_FALSE (passed
//     upstream). CheckConnect, BreakConnect, CompleteConnect: S_OK.
//   Receive, EndOfStream, BeginFlush, EndFlush, NewSegment: through the
//     output pin downstream, as described at each below.
// Runs under (thread):
//   CheckInputType, CheckTransform: filter lock while connecting (application
//     thread); streaming lock alone when a sample carries a type change
//     (streaming thread); no lock when a neighbour calls QueryAccept.
//   CheckOutputType: filter lock while connecting; no lock from QueryAccept.
//   GetMediaType: filter lock (the output pin takes it), application thread.
//   SetMediaType: filter lock while connecting (application thread);
//     streaming lock alone when a sample carries a type change (input first,
//     then output when GetOutputTypeFor changed it; both set back when the
//     sample fails before anything went downstream).
//   CheckConnect, CompleteConnect, BreakConnect, DecideBufferSize: filter
//     lock, application thread.
//   GetAllocatorRequirements, NotifyAllocator: none of this filter's locks;
//     the upstream pin calls them while it connects (application thread).
//   StartStreaming: filter and streaming lock, before the pins' Active.
//   StopStreaming: filter and streaming lock, after both pins' Inactive.
//   Receive, Transform, GetOutputTypeFor, EndOfStream: streaming lock,
//     upstream's streaming thread. OutputBytesFor, InputBytesFor, GetBlockSizes: there,
//     and with the allocator steps above.
//   BeginFlush, EndFlush: filter lock (the input pin takes it), the thread of
//     the upstream caller. NewSegment: no lock, streaming thread.
//   AlterQuality: no lock, the thread of the downstream quality message.
// On connection:
//   input (ReceiveConnection): CheckReceiveConnection (no lock); then under
//   the filter lock CheckConnect(input) and the pin's upstream check,
//   CheckInputType (and CheckTransform when the output is connected),
//   SetMediaType(input), CompleteConnect(input); then upstream's allocator:
//   GetAllocatorRequirements, NotifyAllocator.
//   output (Connect, refused while the input is unconnected): for each type
//   tried (downstream's proposals, then GetMediaType's): CheckConnect(output),
//   CheckOutputType (and CheckTransform), SetMediaType(output), downstream's
//   ReceiveConnection, the pin's allocator negotiation with DecideBufferSize
//   (once or twice), CompleteConnect(output).
//   A failed attempt ends with BreakConnect of that direction, as does Disconnect.
// On a state change:
//   Pause from Stopped, both pins connected: StartStreaming (a failure: stays
//   Stopped), then the base Pause (pins' Active, state notification 0).
//   Pause with the input unconnected: one end of stream downstream (on this
//   thread, filter lock held) until the next Stop; with either pin
//   unconnected the state changes without the base Pause (no Active, no
//   notification).
//   Stop: the base Stop, whose DeactivatePins step this filter takes. Both
//   pins connected: input Inactive first (its allocator decommitted, so
//   upstream gets no more buffers), then under the streaming lock (taken
//   once the Receive in progress is done) output Inactive, StopStreaming,
//   the stream's state reset, state Stopped, the first pin failure as the
//   result; the base sends the state notification 1 on success once the
//   streaming lock is released (filter lock still held). A failed
//   StopStreaming: its result, state unchanged, nothing sent. With a pin
//   unconnected: the stream's state reset, then the base step. A stopped
//   filter's Stop does nothing (no notification).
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
    HRESULT DeactivatePins() override;

    // Media-type policy and the transform: the pure ones are required.
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckOutputType(const CMediaType* mtOut) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* pMediaType) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut); // optional
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);    // optional
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) = 0;

    // Optional. Allocators: the output's buffers are sized from the input's.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest);
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps);
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly);

    // Optional.
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT AlterQuality(Quality q);
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

    // Optional. Streaming, called by the input pin (Receive and EndOfStream
    // under the streaming lock, BeginFlush and EndFlush under the filter lock).
    // Receive applies a type change the sample carries: the input's values
    // follow it, and an output type that follows from it (GetOutputTypeFor)
    // goes downstream on the first output sample once downstream accepts it
    // (else the change is refused as the input pin refuses a type it cannot
    // take, RefuseSampleType). Up to that first
    // delivery a failure undoes the change. A sample whose output does not
    // fit one output buffer first grows the output's buffers (resized while
    // committed, in one step under the allocator's own lock, within the
    // bound below; never decommitted by this filter while streaming, see
    // CVeloTransformOutputPin::GrowBuffers); one whose output still does not
    // fit (beyond the bound, a buffer held downstream, an allocator that
    // cannot resize or grants less) is transformed and delivered in pieces of whole blocks
    // (GetBlockSizes), its times shared out by value, discontinuity and sync
    // point on the first; a stray part of a block after the last whole one
    // gives no piece of its own. An output buffer that cannot hold one
    // output block fails the sample before anything of it goes out.
    // A failure of the filter's own steps (buffers that a short grant left
    // and cannot be set back included) is sent to the graph as
    // EC_ERRORABORT, once, before any end of stream: the input pin then
    // refuses every sample and end of stream with that failure (its one
    // failed-stream field, under the streaming lock) until a flush ends or
    // the filter stops. A failed delivery is downstream's to report, and an
    // output allocator decommitted by a stopping downstream pin is a stop.
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Optional. The unit a sample is cut into: input bytes of one block (a
    // value, or a frame of all channels) and the output bytes that block
    // gives. Buffer sizes hold whole output blocks and split pieces whole
    // input blocks, so a filter whose output differs from its input in size
    // (a wider value, one channel of several) says so here. Both at least 1.
    struct BlockSizes
    {
        ULONG input = 1;
        ULONG output = 1;
    };
    virtual BlockSizes GetBlockSizes();

    // Optional. The output bytes that inputBytes of input give, and the
    // input bytes that give outputBytes of output (buffer sizes across the
    // filter). A filter that overrides one keeps the other consistent.
    virtual ULONG OutputBytesFor(ULONG inputBytes);
    virtual ULONG InputBytesFor(ULONG outputBytes);

    // Output buffer size when the input allocator tells none: 64 KiB of
    // output, which streams without a sample per few values.
    static constexpr LONG kDefaultOutputBuffer = 64 * 1024;
    // What one filter's output commits, on every path (the connection's
    // DecideBufferSize and a sample's growth alike), whatever the neighbours
    // announce or ask for: buffers of at most kMaxOutputBuffer bytes, at
    // most kMaxOutputBuffers of them, and at most kMaxOutputCommit bytes in
    // all (with each buffer's prefix and alignment). Within the bound the
    // buffers get smaller (whole output blocks) and an output that does not
    // fit goes out in pieces; an alignment or prefix that leaves no room for
    // one block refuses the connection.
    static constexpr LONG kMaxOutputBuffer = 4 * 1024 * 1024;
    static constexpr LONG kMaxOutputBuffers = 64;
    static constexpr LONGLONG kMaxOutputCommit = LONGLONG{64} * 1024 * 1024;
    // wanted when buffers of that size fit the bound with props' count,
    // prefix and alignment; else the largest size in whole output blocks
    // that does, 0 when not even one block fits.
    LONG BoundedBufferSize(const ALLOCATOR_PROPERTIES& props, LONG wanted);

    // Optional: the output type that follows from an input type a sample
    // carries (streaming lock). S_OK with the type; S_FALSE (the default):
    // the output type stays.
    virtual HRESULT GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut);

    // For Transform (streaming lock): the IVqxMediaSample of pOut, the output
    // sample being prepared, without a second QueryInterface (no reference
    // added; valid until Transform returns). For any other sample holder
    // gets it by QueryInterface. NULL when the sample has none.
    IVqxMediaSample* FrameworkSample(IMediaSample* pOut, Microsoft::WRL::ComPtr<IVqxMediaSample>& holder);

    // For Transform (streaming lock): when pIn is a piece of a split sample,
    // the bytes of that sample after the piece; empty for a whole sample. A
    // filter whose output for a piece depends on the values that follow it
    // (a discontinuity's first mark) reads them here; valid until Transform returns.
    std::span<const BYTE> BytesAfterPiece(IMediaSample* pIn) const;

    // CVeloBaseFilter: the output sample being prepared is copied into with
    // its IVqxMediaSample in hand; any other as the base filter does.
    HRESULT CopySampleProperties(CVeloInputPin* input, CVeloOutputPin* output, IMediaSample* source,
                                 IMediaSample* destination) override;

    // The pins' media-type checks refuse (S_FALSE), never fail.
    static HRESULT AsRefusal(HRESULT hr) { return FAILED(hr) ? S_FALSE : hr; }

    CVeloTransformInputPin* InputPin() const { return m_pInput; }
    CVeloTransformOutputPin* OutputPin() const { return m_pOutput; }
    // The pin exists and has a peer.
    bool InputConnected() const;
    bool OutputConnected() const;

protected:
    // Both set under the filter lock while the pins are created, then fixed.
    CVeloTransformInputPin* m_pInput = nullptr;
    CVeloTransformOutputPin* m_pOutput = nullptr;
    // Set once both pins exist; from then on the pin lists never change.
    std::atomic<bool> m_pinsCreated{false};
    BOOL m_bEOSDelivered = FALSE; // filter lock

private:
    bool BothPinsConnected() const;
    // What a stream leaves behind until the next Stop: the end of stream
    // sent, the output growth refused, the input's stream failure. Streaming lock.
    void ResetStreamState();
    HRESULT OutputBufferSize(LONG& size);
    // GetBlockSizes, each at least 1.
    BlockSizes Blocks();
    struct TypeChange;
    // One output sample being prepared: what the copy and Transform read of
    // it. Held by DeliverPiece; its samples outlive it.
    struct Delivery
    {
        IMediaSample* output = nullptr;
        IVqxMediaSample* outputVqx = nullptr; // of output, or NULL
        IMediaSample* piece = nullptr;        // the piece Transform is given; NULL for a whole sample
        std::span<const BYTE> bytesAfterPiece;
    };
    struct DeliveryScope;
    // What one output sample took of the input, and whose failure it was.
    struct PieceResult
    {
        HRESULT hr;
        LONG taken; // input bytes
        bool ownFailure;
    };
    // The delivery being prepared (DeliveryScope): streaming lock; NULL between samples.
    const Delivery* m_pDelivery = nullptr;
    // Output buffers of this size or more could not be had since the last
    // Stop (a buffer held downstream): streaming lock; 0 for none refused.
    LONG m_growthRefusedFrom = 0;
    HRESULT BeginTypeChange(const AM_MEDIA_TYPE& changedType, TypeChange& change);
    void UndoTypeChange(const TypeChange& change);
    HRESULT TransformAndDeliver(IMediaSample* pSample, const CMediaType* outputType, bool& delivered);
    PieceResult DeliverPiece(IMediaSample* pSample, LONG offset, LONG length, const CMediaType* outputType);
    HRESULT RequestOutputBuffer(LONG outputOf, Microsoft::WRL::ComPtr<IMediaSample>& output);
    HRESULT TransformPart(IMediaSample* pSample, LONG offset, LONG length, Delivery& delivery, LONG& taken);
    void SharePieceProperties(IMediaSample* pSample, IMediaSample* pOut, LONG offset, LONG taken, LONG length);
    HRESULT AbortStream(HRESULT hr);
};
