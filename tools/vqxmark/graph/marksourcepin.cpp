/*
 * Reads the signal file piece by piece into the graph's buffers on the push thread and stamps each
 * piece with times worked out from a running frame count. StartingPush resets that count,
 * FillSample reads and advances it, and SampleDone decides whether pushing goes on. The bytes read
 * also go to the optional plot and events writer. Failures are reported to the owning filter with
 * a text for the user.
 */
#include "graph/marksourcepin.h"

#include "graph/signalmediatype.h"
#include "output/eventswriter.h"
#include "output/svgplot.h"

#include "diagnostics/veloexception.h"
#include "veloallocatorrequest.h"
#include "velobasefilter.h"

#include <wrl/client.h>

#include <algorithm>

using Microsoft::WRL::ComPtr;

namespace Velotra::Mark
{
namespace
{

constexpr LONG kBuffers = 3;

REFERENCE_TIME TimeOf(std::uint64_t frame, DWORD rate)
{
    // Multiplied before dividing to keep the fraction: frame 262144 at 48000 per second gives
    // 54613333 units of 100 ns. The rate must not be zero.
    return static_cast<REFERENCE_TIME>(frame * 10000000ull / rate);
}

} // namespace

CVqxMarkSourcePin::CVqxMarkSourcePin(LPCWSTR objectName, CVeloBaseFilter* filter, CVqxMarkSourceOwner& owner,
                                     HRESULT* phr, LPCWSTR pinName)
    : CVeloPushSourcePin(objectName, filter, filter->FilterLock(), phr, pinName, FALSE)
    , m_pSource(&owner)
{
}

CVqxMarkSourcePin::~CVqxMarkSourcePin()
{
    // Must happen in this destructor: the push thread calls this class's overrides, which are gone
    // once the base destructor runs.
    StopPush();
}

HRESULT CVqxMarkSourcePin::CheckMediaType(const CMediaType* pmt)
{
    return pmt != nullptr && IsAcceptedSourceType(m_pSource->Type(), *pmt) ? S_OK : S_FALSE;
}

HRESULT CVqxMarkSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pSource->Type());
}

HRESULT CVqxMarkSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    const LONG sampleBytes = static_cast<LONG>(m_pSource->SampleBytes());
    Velotra::AllocatorRequest::AtLeast(*pRequest, sampleBytes, kBuffers);
    return Velotra::AllocatorRequest::Set(*pAlloc, *pRequest, {0, sampleBytes, 0, 0});
}

HRESULT CVqxMarkSourcePin::StartingPush()
{
    // Makes the first sample start at time zero and carry the discontinuity flag.
    m_frame = 0;
    return S_OK;
}

HRESULT CVqxMarkSourcePin::FillSample(IMediaSample* sample)
{
    CVqxSignalReader& reader = m_pSource->Reader();
    const SignalFormat& format = reader.Format();
    const LONG valueBytes = static_cast<LONG>(reader.UnitBytes());
    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    const LONG size = sample->GetSize();
    if (FAILED(hr) || size < valueBytes)
    {
        hr = FAILED(hr) ? hr : VFW_E_BUFFER_OVERFLOW;
        m_pSource->ReportFailure(hr, L"the source got an unusable buffer");
        return hr;
    }
    // Rounded down so that no value or frame is split between samples: a 1000-byte buffer with
    // 3-byte units takes at most 999 bytes.
    const std::size_t wanted =
        std::min<std::size_t>(m_pSource->SampleBytes(), static_cast<std::size_t>(size - size % valueBytes));
    std::size_t got = 0;
    // Exceptions are turned into result codes here, after their text is kept for the thread that
    // runs the graph.
    try
    {
        got = reader.Read(std::span<BYTE>(buffer, wanted));
    }
    catch (const CVeloException& e)
    {
        m_pSource->ReportFailure(e.GetHResult(), e.GetDescription(false));
        return FAILED(e.GetHResult()) ? e.GetHResult() : E_FAIL;
    }
    catch (...)
    {
        m_pSource->ReportFailure(E_OUTOFMEMORY, L"out of memory while reading");
        return E_OUTOFMEMORY;
    }
    // The end of the file, not a failure: SampleDone stops on S_FALSE without reporting anything.
    if (got == 0)
        return S_FALSE;
    const std::uint64_t frames = got / static_cast<std::size_t>(valueBytes);
    // Both times come from the total count, not from summed durations, so rounding does not build
    // up and one sample's stop equals the next one's start.
    REFERENCE_TIME start = TimeOf(m_frame, format.samplesPerSecond);
    REFERENCE_TIME stop = TimeOf(m_frame + frames, format.samplesPerSecond);
    sample->SetActualDataLength(static_cast<LONG>(got));
    sample->SetTime(&start, &stop);
    sample->SetDiscontinuity(m_frame == 0 ? TRUE : FALSE);
    sample->SetSyncPoint(TRUE);
    if (CVqxSvgPlot* plot = m_pSource->Plot())
        plot->AddSignal(std::span<const BYTE>(buffer, got));
    // Done before the sample is delivered, so the values are already with the events writer when
    // the sink adds their marks.
    if (CVqxEventsWriter* events = m_pSource->Events())
    {
        try
        {
            events->AddValues(std::span<const BYTE>(buffer, got));
        }
        catch (...)
        {
            m_pSource->ReportFailure(E_OUTOFMEMORY, L"out of memory while keeping values for the events");
            return E_OUTOFMEMORY;
        }
    }
    m_frame += frames;
    return S_OK;
}

bool CVqxMarkSourcePin::SampleDone(HRESULT hr, PushStep step)
{
    // S_FALSE ends the push as well; from the deliver step it is reported as E_FAIL, so the run
    // does not pass for a complete one.
    if (hr == S_OK)
        return true;
    // A failure while the pin stops is the stop's own doing; a fill reported its own.
    if (!Stopping() && step == PushStep::Buffer)
        m_pSource->ReportFailure(hr, L"the source got no buffer from the graph");
    else if (!Stopping() && step == PushStep::Deliver)
        m_pSource->ReportFailure(FAILED(hr) ? hr : E_FAIL, L"the graph stopped taking the signal's samples");
    return false;
}

} // namespace Velotra::Mark
