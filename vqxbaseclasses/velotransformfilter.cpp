#include "velotransformfilter.h"

#include <algorithm>
#include <new>

#include <oleauto.h>
#include <wrl/client.h>

#include "diagnostics/comerror.h"
#include "veloallocatorrequest.h"
#include "velomediatype.h"
#include "velosamplepiece.h"
#include "velosampleproperties.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"

using Microsoft::WRL::ComPtr;

namespace
{

// span * part / whole for 0 <= part <= whole < 2^31, without overflowing.
LONGLONG Share(LONGLONG span, LONGLONG part, LONGLONG whole)
{
    return span / whole * part + span % whole * part / whole;
}

// The whole blocks of from bytes in size, as blocks of to bytes (at most 2^32-1).
ULONG WholeBlocks(ULONG size, ULONG from, ULONG to)
{
    const ULONGLONG converted = ULONGLONG{size / from} * to;
    return static_cast<ULONG>(std::min<ULONGLONG>(converted, ULONG{0xFFFFFFFF}));
}

} // namespace

// What a sample's type change replaced, to undo it while nothing of the new
// type has gone downstream.
struct CVeloTransformFilter::TypeChange
{
    CMediaType previousInput;
    CMediaType output;
    CMediaType previousOutput;
    bool outputChanged = false;
};

// Makes delivery the one being prepared, for the copy and Transform, until
// it goes out of scope (before its samples are released).
struct CVeloTransformFilter::DeliveryScope
{
    DeliveryScope(CVeloTransformFilter& filter, const Delivery& delivery)
        : m_filter(filter)
    {
        m_filter.m_pDelivery = &delivery;
    }
    ~DeliveryScope() { m_filter.m_pDelivery = nullptr; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    CVeloTransformFilter& m_filter;
};

CVeloTransformFilter::CVeloTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CVeloBaseFilter(pName, pUnk, clsid)
{
}

CVeloTransformFilter::~CVeloTransformFilter() = default;

int CVeloTransformFilter::GetPinCount()
{
    return 2;
}

CBasePin* CVeloTransformFilter::GetPin(int n)
{
    // A caller sees the pins only once both exist; the lists are read unlocked after that.
    if (!m_pinsCreated.load(std::memory_order_acquire))
    {
        CAutoLock lock(&m_csFilter); // filter lock: the pins are created once, together
        if (m_pInput == nullptr && FAILED(AddInputPin()))
            return nullptr;
        if (m_pOutput == nullptr && FAILED(AddOutputPin()))
        {
            // No half-made filter: a later GetPin tries both again.
            ReleaseInputPins();
            m_pInput = nullptr;
            return nullptr;
        }
        m_pinsCreated.store(true, std::memory_order_release);
    }
    return CVeloBaseFilter::GetPin(n);
}

HRESULT CVeloTransformFilter::CreateInputPin(LPCWSTR /*objectName*/, LPCWSTR pinName, int /*number*/,
                                             CVeloInputPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVeloTransformInputPin(L"Transform input pin", this, &hr, pinName);
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    // A kit-level construction failure comes back with the pin; the caller discards it.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVeloTransformFilter::CreateOutputPin(LPCWSTR /*objectName*/, LPCWSTR pinName, int /*number*/,
                                              CVeloOutputPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVeloTransformOutputPin(L"Transform output pin", this, &hr, pinName);
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    // A pin without its stream description comes back with the failure; the caller discards it.
    return hr;
}

HRESULT CVeloTransformFilter::AddInputPin()
{
    const HRESULT hr = CVeloBaseFilter::AddInputPin();
    m_pInput = SUCCEEDED(hr) ? dynamic_cast<CVeloTransformInputPin*>(GetInputPin(0)) : nullptr;
    return hr;
}

HRESULT CVeloTransformFilter::AddOutputPin()
{
    const HRESULT hr = CVeloBaseFilter::AddOutputPin();
    m_pOutput = SUCCEEDED(hr) ? dynamic_cast<CVeloTransformOutputPin*>(GetOutputPin(0)) : nullptr;
    return hr;
}

HRESULT CVeloTransformFilter::GetInputPinName(int /*number*/, BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    *name = SysAllocString(L"Input");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVeloTransformFilter::GetOutputPinName(int /*number*/, BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    *name = SysAllocString(L"Output");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool CVeloTransformFilter::InputConnected() const
{
    return m_pInput != nullptr && m_pInput->IsConnected();
}

bool CVeloTransformFilter::OutputConnected() const
{
    return m_pOutput != nullptr && m_pOutput->IsConnected();
}

bool CVeloTransformFilter::BothPinsConnected() const
{
    return InputConnected() && OutputConnected();
}

STDMETHODIMP CVeloTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change, taken before the streaming lock
    // A transform that is stopped already sends no second notification.
    if (m_State == State_Stopped)
        return S_OK;
    return CVeloBaseFilter::Stop();
}

HRESULT CVeloTransformFilter::DeactivatePins()
{
    // The base Stop sends the notification after this returns, without the
    // streaming lock: the window's thread may be delivering a sample, which
    // waits for that lock.
    if (!BothPinsConnected())
    {
        {
            CAutoLock streaming(&m_csStreaming); // streaming lock: the failed-stream state is its
            ResetStreamState();
        }
        return CVeloBaseFilter::DeactivatePins();
    }
    // Deactivating the input first releases a Receive blocked in the upstream
    // allocator; then the streaming lock waits for the one in progress. Each
    // pin is made inactive once.
    const HRESULT hrInput = m_pInput->Inactive();
    CAutoLock streaming(&m_csStreaming); // streaming lock: no Receive runs while streaming stops
    const HRESULT hrOutput = m_pOutput->Inactive();
    const HRESULT hr = StopStreaming();
    if (FAILED(hr))
        return hr;
    ResetStreamState();
    m_State = State_Stopped;
    return FAILED(hrInput) ? hrInput : FAILED(hrOutput) ? hrOutput : S_OK;
}

void CVeloTransformFilter::ResetStreamState()
{
    m_bEOSDelivered = FALSE;
    m_growthRefusedFrom = 0;
    if (m_pInput != nullptr)
        m_pInput->ClearStreamFailure();
}

STDMETHODIMP CVeloTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change, taken before the streaming lock
    if (m_State == State_Paused)
        return S_OK;
    if (!InputConnected())
    {
        // Nothing will arrive: tell downstream once, until the next Stop.
        if (m_pOutput != nullptr && !m_bEOSDelivered)
        {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
        return S_OK;
    }
    if (!OutputConnected())
    {
        m_State = State_Paused;
        return S_OK;
    }
    if (m_State == State_Stopped)
    {
        CAutoLock streaming(&m_csStreaming); // streaming lock: streaming starts before the pins run
        const HRESULT hr = StartStreaming();
        if (FAILED(hr))
            return hr;
    }
    return CVeloBaseFilter::Pause();
}

HRESULT CVeloTransformFilter::CheckTransform(const CMediaType* /*mtIn*/, const CMediaType* /*mtOut*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest)
{
    if (pAllocator == nullptr || pRequest == nullptr)
        return E_POINTER;
    LONG size = 0;
    const HRESULT hrSize = OutputBufferSize(size);
    if (FAILED(hrSize))
        return hrSize;
    // An input allocator that tells no size leaves downstream's request, if larger than the default.
    pRequest->cBuffers = std::clamp<LONG>(pRequest->cBuffers, 1, kMaxOutputBuffers);
    pRequest->cbBuffer = BoundedBufferSize(*pRequest, hrSize == S_OK ? size : std::max(pRequest->cbBuffer, size));
    if (pRequest->cbBuffer <= 0)
        return E_OUTOFMEMORY;

    return Velotra::AllocatorRequest::Set(*pAllocator, *pRequest, *pRequest);
}

HRESULT CVeloTransformFilter::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (!OutputConnected() || m_pOutput->DownstreamInputPin() == nullptr)
        return E_NOTIMPL;
    if (pProps == nullptr)
        return E_POINTER;
    const HRESULT hr = m_pOutput->DownstreamInputPin()->GetAllocatorRequirements(pProps);
    if (FAILED(hr))
        return hr;
    if (pProps->cbBuffer != 0)
    {
        pProps->cbBuffer = static_cast<LONG>(InputBytesFor(static_cast<ULONG>(pProps->cbBuffer)));
        pProps->cBuffers = 0;
        pProps->cbAlign = 0;
        pProps->cbPrefix = 0;
    }
    return hr;
}

HRESULT CVeloTransformFilter::NotifyAllocator(IMemAllocator* pAllocator, BOOL /*bReadOnly*/)
{
    if (!OutputConnected())
        return S_OK;
    if (pAllocator == nullptr)
        return E_POINTER;
    if (m_pOutput->Allocator() == nullptr)
        return VFW_E_NO_ALLOCATOR;
    // The input pin shows pAllocator as the negotiated one meanwhile.
    LONG size = 0;
    HRESULT hr = OutputBufferSize(size);
    if (FAILED(hr))
        return hr;
    const bool sizeKnown = hr == S_OK;
    ALLOCATOR_PROPERTIES output{};
    hr = m_pOutput->Allocator()->GetProperties(&output);
    if (FAILED(hr))
        return hr;
    size = BoundedBufferSize(output, size);
    // An allocator that tells no size is no reason to resize buffers that stream well.
    if (sizeKnown ? output.cbBuffer == size : output.cbBuffer >= size)
        return S_OK;
    return m_pOutput->RequestReconnect(&m_pOutput->CurrentMediaType());
}

// S_OK: size is the output buffer size for the input allocator's buffers.
// S_FALSE: the input allocator tells no size (none yet, or 0 bytes); size is
// the default. A failure reading the allocator's properties is returned.
HRESULT CVeloTransformFilter::OutputBufferSize(LONG& size)
{
    const BlockSizes blocks = Blocks();
    const LONG outputBlock = static_cast<LONG>(std::min<ULONG>(blocks.output, kDefaultOutputBuffer));
    IMemAllocator* inputAllocator = InputConnected() ? m_pInput->NegotiatedAllocator() : nullptr;
    if (inputAllocator != nullptr)
    {
        ALLOCATOR_PROPERTIES input{};
        const HRESULT hr = inputAllocator->GetProperties(&input);
        if (FAILED(hr))
            return hr;
        if (input.cbBuffer > 0)
        {
            const ULONG converted = OutputBytesFor(static_cast<ULONG>(input.cbBuffer));
            size = std::max(static_cast<LONG>(std::min<ULONG>(converted, kMaxOutputBuffer)), outputBlock);
            return S_OK;
        }
    }
    size = kDefaultOutputBuffer / outputBlock * outputBlock;
    return S_FALSE;
}

LONG CVeloTransformFilter::BoundedBufferSize(const ALLOCATOR_PROPERTIES& props, LONG wanted)
{
    const LONGLONG outputBlock = Blocks().output;
    const LONGLONG count = std::max<LONG>(props.cBuffers, 1);
    const LONGLONG align = std::max<LONG>(props.cbAlign, 1);
    const LONGLONG prefix = std::max<LONG>(props.cbPrefix, 0);
    // Each buffer's share of the bound, less what its prefix and alignment take.
    const LONGLONG room = kMaxOutputCommit / count - prefix - 2 * (align - 1);
    const LONGLONG bound = std::min<LONGLONG>(kMaxOutputBuffer, room);
    if (wanted <= bound)
        return wanted;
    // Cut by the bound: whole blocks of it.
    return bound < outputBlock ? 0 : static_cast<LONG>(bound / outputBlock * outputBlock);
}

HRESULT CVeloTransformFilter::StartStreaming()
{
    return S_OK;
}

HRESULT CVeloTransformFilter::StopStreaming()
{
    return S_OK;
}

HRESULT CVeloTransformFilter::AlterQuality(Quality /*q*/)
{
    return S_FALSE;
}

HRESULT CVeloTransformFilter::CheckConnect(PIN_DIRECTION /*direction*/, IPin* /*pPin*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::BreakConnect(PIN_DIRECTION /*direction*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::Receive(IMediaSample* pSample)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    if (props.dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    bool delivered = false;
    // The input pin has already refused a change without a type or to a type it does not take.
    if ((props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) == 0 || props.pMediaType == nullptr)
        return TransformAndDeliver(pSample, nullptr, delivered);

    TypeChange change;
    HRESULT hr = BeginTypeChange(*props.pMediaType, change);
    if (hr == S_FALSE)
        return m_pInput->RefuseSampleType();
    if (FAILED(hr))
        return AbortStream(hr);
    hr = TransformAndDeliver(pSample, change.outputChanged ? &change.output : nullptr, delivered);
    if (FAILED(hr) && !delivered)
        UndoTypeChange(change);
    return hr;
}

// S_OK: the change applies on both sides; S_FALSE: it cannot be carried through.
HRESULT CVeloTransformFilter::BeginTypeChange(const AM_MEDIA_TYPE& changedType, TypeChange& change)
{
    CMediaType changed;
    HRESULT hr = changed.Set(changedType);
    if (FAILED(hr))
        return hr;
    hr = change.previousInput.Set(m_pInput->StreamType());
    if (FAILED(hr))
        return hr;
    hr = GetOutputTypeFor(&changed, &change.output);
    if (FAILED(hr) || (hr == S_OK && !change.output.IsValid()))
        return S_FALSE;
    if (hr == S_OK)
    {
        // Downstream is asked before anything changes; the output changes only when it takes the type.
        if (change.output != m_pOutput->CurrentMediaType())
        {
            IPin* downstream = m_pOutput->GetConnected();
            if (downstream == nullptr || downstream->QueryAccept(&change.output) != S_OK)
                return S_FALSE;
            hr = change.previousOutput.Set(m_pOutput->CurrentMediaType());
            if (FAILED(hr))
                return hr;
            change.outputChanged = true;
        }
    }
    hr = m_pInput->SetMediaType(&changed);
    if (FAILED(hr))
        return hr;
    if (change.outputChanged)
    {
        hr = m_pOutput->ChangeStreamType(change.output);
        if (FAILED(hr))
        {
            m_pInput->SetMediaType(&change.previousInput);
            return hr;
        }
    }
    return S_OK;
}

void CVeloTransformFilter::UndoTypeChange(const TypeChange& change)
{
    m_pInput->SetMediaType(&change.previousInput);
    if (change.outputChanged)
        m_pOutput->ChangeStreamType(change.previousOutput);
}

HRESULT CVeloTransformFilter::TransformAndDeliver(IMediaSample* pSample, const CMediaType* outputType, bool& delivered)
{
    const LONG length = pSample->GetActualDataLength();
    const LONG inputBlock = static_cast<LONG>(std::min<ULONG>(Blocks().input, MAXLONG));
    LONG offset = 0;
    HRESULT hr = S_OK;
    do
    {
        const PieceResult piece = DeliverPiece(pSample, offset, length, offset == 0 ? outputType : nullptr);
        hr = piece.hr;
        if (FAILED(hr))
            return piece.ownFailure ? AbortStream(hr) : hr;
        delivered = true;
        offset += piece.taken;
        // A stray part of a block after the last whole one makes no piece of its own.
    } while (hr == S_OK && length - offset >= inputBlock);
    return hr;
}

// One output sample: the whole input sample when its output fits, else the
// whole blocks from offset that fill the buffer.
CVeloTransformFilter::PieceResult CVeloTransformFilter::DeliverPiece(IMediaSample* pSample, LONG offset, LONG length,
                                                                     const CMediaType* outputType)
{
    const LONG remaining = length - offset;
    ComPtr<IMediaSample> output;
    HRESULT hr = RequestOutputBuffer(offset == 0 ? remaining : 0, output);
    if (FAILED(hr))
        return {hr, 0, hr != VFW_E_NOT_COMMITTED};
    // One QueryInterface for the framework interface, shared by the copy and Transform.
    ComPtr<IVqxMediaSample> outputVqx;
    (void)output.As(&outputVqx);
    Delivery delivery;
    delivery.output = output.Get();
    delivery.outputVqx = outputVqx.Get();
    PieceResult result{S_OK, std::max(remaining, 0L), true};
    {
        const DeliveryScope scope(*this, delivery);
        hr = CopySampleProperties(m_pInput, m_pOutput, pSample, output.Get());
        if (SUCCEEDED(hr) && outputType != nullptr)
            hr = output->SetMediaType(const_cast<CMediaType*>(outputType));
        if (FAILED(hr))
            return {hr, 0, true};
        const LONG capacity = std::max(output->GetSize(), 0L);
        if (offset == 0 && (remaining <= 0 || OutputBytesFor(static_cast<ULONG>(remaining)) <= ULONG(capacity)))
            hr = Transform(pSample, output.Get());
        else
            hr = TransformPart(pSample, offset, length, delivery, result.taken);
    }
    if (FAILED(hr))
        return {hr, 0, true};
    return {m_pOutput->Deliver(output.Get()), result.taken, false};
}

// A buffer of the output's allocator with the sample's times. For the first
// piece of a sample (outputOf: its input bytes) whose output it cannot hold,
// the buffers grow first, up to the bound, unless they could not before.
// VFW_E_NOT_COMMITTED: a downstream pin that stops (the graph stops it
// first) decommitted the output allocator, the end of streaming.
HRESULT CVeloTransformFilter::RequestOutputBuffer(LONG outputOf, ComPtr<IMediaSample>& output)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    const auto getBuffer = [&] {
        REFERENCE_TIME start = props.tStart;
        REFERENCE_TIME stop = props.tStop;
        return m_pOutput->GetDeliveryBuffer(output.ReleaseAndGetAddressOf(),
                                            (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                            (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, 0);
    };
    HRESULT hr = getBuffer();
    if (FAILED(hr) || outputOf <= 0)
        return hr;
    const ULONG needed = std::min<ULONG>(OutputBytesFor(static_cast<ULONG>(outputOf)), MAXLONG);
    if (needed <= ULONG(std::max(output->GetSize(), 0L)) ||
        (m_growthRefusedFrom != 0 && needed >= ULONG(m_growthRefusedFrom)))
        return hr;
    output.Reset(); // our buffer back, so that the allocator can take new properties
    hr = m_pOutput->GrowBuffers(static_cast<LONG>(needed));
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE)
        m_growthRefusedFrom = static_cast<LONG>(needed);
    return getBuffer();
}

// The whole blocks of the sample from offset that output's buffer holds
// (taken: the input bytes they are), transformed as a piece of their own.
HRESULT CVeloTransformFilter::TransformPart(IMediaSample* pSample, LONG offset, LONG length, Delivery& delivery,
                                            LONG& taken)
{
    // Pieces hold whole blocks; a buffer that cannot take one output block ends the stream.
    const BlockSizes blocks = Blocks();
    const LONG capacity = std::max(delivery.output->GetSize(), 0L);
    const ULONGLONG pieceBlocks =
        std::min<ULONGLONG>(ULONG(capacity) / blocks.output, ULONG(length - offset) / blocks.input);
    if (pieceBlocks == 0)
        return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
    taken = static_cast<LONG>(pieceBlocks * blocks.input);
    if (OutputBytesFor(static_cast<ULONG>(taken)) > ULONG(capacity))
        return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
    BYTE* bytes = nullptr;
    HRESULT hr = pSample->GetPointer(&bytes);
    if (FAILED(hr))
        return hr;
    // Never read past the input buffer, whatever length the sample claims.
    if (bytes == nullptr || length > pSample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    SharePieceProperties(pSample, delivery.output, offset, taken, length);
    CVeloSamplePiece piece(pSample, bytes + offset, taken, offset == 0, delivery.output);
    delivery.piece = &piece;
    delivery.bytesAfterPiece = std::span<const BYTE>(bytes + offset + taken, size_t(length - offset - taken));
    hr = Transform(&piece, delivery.output);
    delivery.piece = nullptr;
    delivery.bytesAfterPiece = {};
    return hr;
}

// A piece's times are its share of the sample's, by the values it holds;
// only the first piece starts a discontinuity or is a sync point.
void CVeloTransformFilter::SharePieceProperties(IMediaSample* pSample, IMediaSample* pOut, LONG offset, LONG taken,
                                                LONG length)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    const LONGLONG whole = OutputBytesFor(static_cast<ULONG>(length));
    const LONGLONG from = OutputBytesFor(static_cast<ULONG>(offset));
    const LONGLONG to = OutputBytesFor(static_cast<ULONG>(offset + taken));
    constexpr DWORD kTimes = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    if ((props.dwSampleFlags & kTimes) == kTimes && whole > 0)
    {
        REFERENCE_TIME start = props.tStart + Share(props.tStop - props.tStart, from, whole);
        REFERENCE_TIME stop = props.tStart + Share(props.tStop - props.tStart, to, whole);
        (void)pOut->SetTime(&start, &stop);
    }
    else if (offset > 0)
    {
        (void)pOut->SetTime(nullptr, nullptr);
    }
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (whole > 0 && pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
    {
        LONGLONG pieceStart = mediaStart + Share(mediaStop - mediaStart, from, whole);
        LONGLONG pieceStop = mediaStart + Share(mediaStop - mediaStart, to, whole);
        (void)pOut->SetMediaTime(&pieceStart, &pieceStop);
    }
    if (offset > 0)
    {
        (void)pOut->SetDiscontinuity(FALSE);
        (void)pOut->SetSyncPoint(FALSE);
    }
}

HRESULT CVeloTransformFilter::CopySampleProperties(CVeloInputPin* input, CVeloOutputPin* output, IMediaSample* source,
                                                   IMediaSample* destination)
{
    if (input != nullptr && destination != nullptr && m_pDelivery != nullptr && destination == m_pDelivery->output)
        return Velotra::SampleProperties::Copy(*input->SampleProps(), source, destination, m_pDelivery->outputVqx);
    return CVeloBaseFilter::CopySampleProperties(input, output, source, destination);
}

IVqxMediaSample* CVeloTransformFilter::FrameworkSample(IMediaSample* pOut, ComPtr<IVqxMediaSample>& holder)
{
    if (pOut != nullptr && m_pDelivery != nullptr && pOut == m_pDelivery->output)
        return m_pDelivery->outputVqx;
    holder.Reset();
    if (pOut == nullptr || FAILED(pOut->QueryInterface(IID_PPV_ARGS(&holder))))
        return nullptr;
    return holder.Get();
}

std::span<const BYTE> CVeloTransformFilter::BytesAfterPiece(IMediaSample* pIn) const
{
    return pIn != nullptr && m_pDelivery != nullptr && pIn == m_pDelivery->piece ? m_pDelivery->bytesAfterPiece
                                                                                 : std::span<const BYTE>{};
}

HRESULT CVeloTransformFilter::AbortStream(HRESULT hr)
{
    // One abort per stream: later samples are refused with the same failure.
    NotifyEvent(EC_ERRORABORT, hr, 0);
    m_pInput->FailStream(hr);
    return hr;
}

HRESULT CVeloTransformFilter::EndOfStream()
{
    return m_pOutput != nullptr ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CVeloTransformFilter::BeginFlush()
{
    return OutputConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CVeloTransformFilter::EndFlush()
{
    return OutputConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CVeloTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_pOutput != nullptr ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

CVeloTransformFilter::BlockSizes CVeloTransformFilter::Blocks()
{
    const BlockSizes blocks = GetBlockSizes();
    return {std::max<ULONG>(blocks.input, 1), std::max<ULONG>(blocks.output, 1)};
}

CVeloTransformFilter::BlockSizes CVeloTransformFilter::GetBlockSizes()
{
    ULONG align = 1;
    if (m_pInput != nullptr)
    {
        const CMediaType& type = m_pInput->StreamType();
        if (Velotra::MediaType::GetFamily(type) != Velotra::MediaType::Family::None)
            align = std::max<ULONG>(Velotra::MediaType::GetBlockAlign(type), 1);
    }
    return {align, align};
}

ULONG CVeloTransformFilter::OutputBytesFor(ULONG inputBytes)
{
    const BlockSizes blocks = Blocks();
    return WholeBlocks(inputBytes, blocks.input, blocks.output);
}

ULONG CVeloTransformFilter::InputBytesFor(ULONG outputBytes)
{
    const BlockSizes blocks = Blocks();
    return WholeBlocks(outputBytes, blocks.output, blocks.input);
}

HRESULT CVeloTransformFilter::GetOutputTypeFor(const CMediaType* /*mtIn*/, CMediaType* /*mtOut*/)
{
    return S_FALSE;
}
