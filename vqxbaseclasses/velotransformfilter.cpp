#include "velotransformfilter.h"

#include <algorithm>
#include <new>

#include <oleauto.h>
#include <wrl/client.h>

#include "diagnostics/comerror.h"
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

// Marks the output sample DeliverPiece prepares, for the copy and Transform,
// until it goes out of scope (before the sample is released).
struct CVeloTransformFilter::PreparedOutput
{
    PreparedOutput(CVeloTransformFilter& filter, IMediaSample* sample, IVqxMediaSample* vqx)
        : m_filter(filter)
    {
        m_filter.m_pPreparedOutput = sample;
        m_filter.m_pPreparedOutputVqx = vqx;
    }
    ~PreparedOutput()
    {
        m_filter.m_pPreparedOutput = nullptr;
        m_filter.m_pPreparedOutputVqx = nullptr;
    }
    PreparedOutput(const PreparedOutput&) = delete;
    PreparedOutput& operator=(const PreparedOutput&) = delete;

private:
    CVeloTransformFilter& m_filter;
};

// Marks the piece being transformed and the bytes of its sample after it,
// for BytesAfterPiece, until it goes out of scope.
struct CVeloTransformFilter::TransformedPiece
{
    TransformedPiece(CVeloTransformFilter& filter, IMediaSample* piece, const BYTE* after, LONG afterLength)
        : m_filter(filter)
    {
        m_filter.m_pPiece = piece;
        m_filter.m_bytesAfterPiece = std::span<const BYTE>(after, static_cast<size_t>(std::max(afterLength, 0L)));
    }
    ~TransformedPiece()
    {
        m_filter.m_pPiece = nullptr;
        m_filter.m_bytesAfterPiece = {};
    }
    TransformedPiece(const TransformedPiece&) = delete;
    TransformedPiece& operator=(const TransformedPiece&) = delete;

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

bool CVeloTransformFilter::BothPinsConnected() const
{
    return m_pInput != nullptr && m_pOutput != nullptr && m_pInput->IsConnected() && m_pOutput->IsConnected();
}

STDMETHODIMP CVeloTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change, taken before the streaming lock
    if (m_State == State_Stopped)
        return S_OK;
    if (!BothPinsConnected())
    {
        m_bEOSDelivered = FALSE;
        if (m_pInput != nullptr)
        {
            CAutoLock streaming(&m_csStreaming); // streaming lock: the failed-stream state is its
            m_pInput->ClearStreamFailure();
        }
        return CVeloBaseFilter::Stop();
    }
    // Deactivating the input first releases a Receive blocked in the upstream
    // allocator; then the streaming lock waits for the one in progress.
    const HRESULT hrInput = m_pInput->Inactive();
    HRESULT hr = S_OK;
    {
        CAutoLock streaming(&m_csStreaming); // streaming lock: no Receive runs while streaming stops
        const HRESULT hrOutput = m_pOutput->Inactive();
        hr = StopStreaming();
        if (FAILED(hr))
            return hr;
        // The base Stop's steps, each pin made inactive once: the state, and
        // the first pin failure as the result.
        m_bEOSDelivered = FALSE;
        m_growthRefusedFrom = 0;
        m_pInput->ClearStreamFailure();
        SetState(State_Stopped);
        hr = FAILED(hrInput) ? hrInput : FAILED(hrOutput) ? hrOutput : S_OK;
    }
    // Sent without the streaming lock: the window's thread may be delivering
    // a sample, which waits for that lock.
    if (SUCCEEDED(hr))
        NotifyState();
    return hr;
}

STDMETHODIMP CVeloTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change, taken before the streaming lock
    if (m_State == State_Paused)
        return S_OK;
    if (m_pInput == nullptr || !m_pInput->IsConnected())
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
    if (m_pOutput == nullptr || !m_pOutput->IsConnected())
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

    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAllocator->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer ||
        actual.cbAlign < pRequest->cbAlign)
        return E_FAIL;
    return S_OK;
}

HRESULT CVeloTransformFilter::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (m_pOutput == nullptr || !m_pOutput->IsConnected() || m_pOutput->DownstreamInputPin() == nullptr)
        return E_NOTIMPL;
    if (pProps == nullptr)
        return E_POINTER;
    const HRESULT hr = m_pOutput->DownstreamInputPin()->GetAllocatorRequirements(pProps);
    if (FAILED(hr))
        return hr;
    if (pProps->cbBuffer != 0)
    {
        pProps->cbBuffer = static_cast<LONG>(ConvertBufferSize(FALSE, static_cast<ULONG>(pProps->cbBuffer)));
        pProps->cBuffers = 0;
        pProps->cbAlign = 0;
        pProps->cbPrefix = 0;
    }
    return hr;
}

HRESULT CVeloTransformFilter::NotifyAllocator(IMemAllocator* pAllocator, BOOL /*bReadOnly*/)
{
    if (m_pOutput == nullptr || !m_pOutput->IsConnected())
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
    const BlockSizes blocks = GetBlockSizes();
    const LONG outputBlock = static_cast<LONG>(std::clamp<ULONG>(blocks.output, 1, kDefaultOutputBuffer));
    IMemAllocator* inputAllocator =
        m_pInput != nullptr && m_pInput->IsConnected() ? m_pInput->NegotiatedAllocator() : nullptr;
    if (inputAllocator != nullptr)
    {
        ALLOCATOR_PROPERTIES input{};
        const HRESULT hr = inputAllocator->GetProperties(&input);
        if (FAILED(hr))
            return hr;
        if (input.cbBuffer > 0)
        {
            const ULONG converted = ConvertBufferSize(TRUE, static_cast<ULONG>(input.cbBuffer));
            size = std::max(static_cast<LONG>(std::min<ULONG>(converted, kMaxOutputBuffer)), outputBlock);
            return S_OK;
        }
    }
    size = kDefaultOutputBuffer / outputBlock * outputBlock;
    return S_FALSE;
}

LONG CVeloTransformFilter::BoundedBufferSize(const ALLOCATOR_PROPERTIES& props, LONG wanted)
{
    const LONGLONG outputBlock = std::max<ULONG>(GetBlockSizes().output, 1);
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
    const BlockSizes blocks = GetBlockSizes();
    const LONG inputBlock = static_cast<LONG>(std::clamp<ULONG>(blocks.input, 1, MAXLONG));
    LONG offset = 0;
    HRESULT hr = S_OK;
    do
    {
        LONG taken = 0;
        bool ownFailure = false;
        hr = DeliverPiece(pSample, offset, length, blocks, offset == 0 ? outputType : nullptr, taken, ownFailure);
        if (FAILED(hr))
            return ownFailure ? AbortStream(hr) : hr;
        delivered = true;
        offset += taken;
        // A stray part of a block after the last whole one makes no piece of its own.
    } while (hr == S_OK && length - offset >= inputBlock);
    return hr;
}

// One output sample: the whole input sample when its output fits, else the
// whole blocks from offset that fill the buffer (taken: the input bytes it covers).
HRESULT CVeloTransformFilter::DeliverPiece(IMediaSample* pSample, LONG offset, LONG length, const BlockSizes& blocks,
                                           const CMediaType* outputType, LONG& taken, bool& ownFailure)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    const auto getBuffer = [&](ComPtr<IMediaSample>& buffer) {
        REFERENCE_TIME start = props.tStart;
        REFERENCE_TIME stop = props.tStop;
        const HRESULT hrBuffer =
            m_pOutput->GetDeliveryBuffer(&buffer, (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                         (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, 0);
        // A downstream pin that stops (the graph stops it first) decommits the
        // output allocator: that is the end of streaming, not an error.
        ownFailure = hrBuffer != VFW_E_NOT_COMMITTED;
        return hrBuffer;
    };
    ComPtr<IMediaSample> output;
    HRESULT hr = getBuffer(output);
    if (FAILED(hr))
        return hr;
    const LONG remaining = length - offset;
    if (offset == 0 && remaining > 0)
    {
        // A sample larger than its allocator said: the buffers grow to hold
        // its whole output, up to the bound, unless they could not before.
        const ULONG needed = ConvertBufferSize(TRUE, static_cast<ULONG>(remaining));
        if (needed > ULONG(std::max(output->GetSize(), 0L)) &&
            (m_growthRefusedFrom == 0 || needed < ULONG(m_growthRefusedFrom)))
        {
            output.Reset(); // our buffer back, so that the allocator can take new properties
            hr = m_pOutput->GrowBuffers(static_cast<LONG>(std::min<ULONG>(needed, MAXLONG)));
            // A decommit by someone else is a stop; any other failure is ours.
            ownFailure = hr != VFW_E_NOT_COMMITTED;
            if (FAILED(hr))
                return hr;
            if (hr == S_FALSE)
                m_growthRefusedFrom = static_cast<LONG>(std::min<ULONG>(needed, MAXLONG));
            hr = getBuffer(output);
            if (FAILED(hr))
                return hr;
        }
    }
    ownFailure = true;
    // One QueryInterface for the framework interface, shared by the copy and Transform.
    ComPtr<IVqxMediaSample> outputVqx;
    (void)output.As(&outputVqx);
    const PreparedOutput prepared(*this, output.Get(), outputVqx.Get());
    hr = CopySampleProperties(m_pInput, m_pOutput, pSample, output.Get());
    if (FAILED(hr))
        return hr;
    if (outputType != nullptr)
    {
        hr = output->SetMediaType(const_cast<CMediaType*>(outputType));
        if (FAILED(hr))
            return hr;
    }

    const LONG capacity = std::max(output->GetSize(), 0L);
    if (offset == 0 && (remaining <= 0 || ConvertBufferSize(TRUE, static_cast<ULONG>(remaining)) <= ULONG(capacity)))
    {
        taken = std::max(remaining, 0L);
        hr = Transform(pSample, output.Get());
    }
    else
    {
        // Pieces hold whole blocks; a buffer that cannot take one output block ends the stream.
        const ULONG inputBlock = std::max<ULONG>(blocks.input, 1);
        const ULONG outputBlock = std::max<ULONG>(blocks.output, 1);
        const ULONGLONG pieceBlocks = std::min<ULONGLONG>(ULONG(capacity) / outputBlock, ULONG(remaining) / inputBlock);
        if (pieceBlocks == 0)
            return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
        taken = static_cast<LONG>(pieceBlocks * inputBlock);
        if (ConvertBufferSize(TRUE, static_cast<ULONG>(taken)) > ULONG(capacity))
            return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
        BYTE* bytes = nullptr;
        hr = pSample->GetPointer(&bytes);
        if (FAILED(hr))
            return hr;
        // Never read past the input buffer, whatever length the sample claims.
        if (bytes == nullptr || length > pSample->GetSize())
            return VFW_E_BUFFER_OVERFLOW;
        SharePieceProperties(pSample, output.Get(), offset, taken, length);
        CVeloSamplePiece piece(pSample, bytes + offset, taken, offset == 0, output.Get());
        const TransformedPiece transformed(*this, &piece, bytes + offset + taken, length - offset - taken);
        hr = Transform(&piece, output.Get());
    }
    if (FAILED(hr))
        return hr;
    ownFailure = false;
    return m_pOutput->Deliver(output.Get());
}

// A piece's times are its share of the sample's, by the values it holds;
// only the first piece starts a discontinuity or is a sync point.
void CVeloTransformFilter::SharePieceProperties(IMediaSample* pSample, IMediaSample* pOut, LONG offset, LONG taken,
                                                LONG length)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    const LONGLONG whole = ConvertBufferSize(TRUE, static_cast<ULONG>(length));
    const LONGLONG from = ConvertBufferSize(TRUE, static_cast<ULONG>(offset));
    const LONGLONG to = ConvertBufferSize(TRUE, static_cast<ULONG>(offset + taken));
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
    if (input != nullptr && destination != nullptr && destination == m_pPreparedOutput)
        return Velotra::SampleProperties::Copy(*input->SampleProps(), source, destination, m_pPreparedOutputVqx);
    return CVeloBaseFilter::CopySampleProperties(input, output, source, destination);
}

IVqxMediaSample* CVeloTransformFilter::FrameworkSample(IMediaSample* pOut, ComPtr<IVqxMediaSample>& holder)
{
    if (pOut != nullptr && pOut == m_pPreparedOutput)
        return m_pPreparedOutputVqx;
    holder.Reset();
    if (pOut == nullptr || FAILED(pOut->QueryInterface(IID_PPV_ARGS(&holder))))
        return nullptr;
    return holder.Get();
}

std::span<const BYTE> CVeloTransformFilter::BytesAfterPiece(IMediaSample* pIn) const
{
    return pIn != nullptr && pIn == m_pPiece ? m_bytesAfterPiece : std::span<const BYTE>{};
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
    return m_pOutput != nullptr && m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CVeloTransformFilter::EndFlush()
{
    return m_pOutput != nullptr && m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CVeloTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_pOutput != nullptr ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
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

ULONG CVeloTransformFilter::ConvertBufferSize(BOOL inputToOutput, ULONG size)
{
    const BlockSizes blocks = GetBlockSizes();
    const ULONG from = std::max<ULONG>(inputToOutput ? blocks.input : blocks.output, 1);
    const ULONG to = std::max<ULONG>(inputToOutput ? blocks.output : blocks.input, 1);
    const ULONGLONG converted = ULONGLONG{size / from} * to;
    return static_cast<ULONG>(std::min<ULONGLONG>(converted, ULONG{0xFFFFFFFF}));
}

HRESULT CVeloTransformFilter::GetOutputTypeFor(const CMediaType* /*mtIn*/, CMediaType* /*mtOut*/)
{
    return S_FALSE;
}
