/*
 * Reads the signal on a thread of its own and delivers it downstream as time-stamped samples.
 * Active starts the thread if the pin is connected; Push then repeats getting a buffer, reading,
 * stamping and delivering until the input ends, a step fails or m_stop is set. Inactive and the
 * destructor stop the thread and wait for it. m_stop also tells a wanted stop from an error: a
 * buffer or delivery refused after it is set is not reported.
 */
#include "marksourcepin.h"

#include "marksourcefilter.h"
#include "signalmediatype.h"
#include "svgplot.h"

#include "diagnostics/veloexception.h"

#include <wrl/client.h>

#include <algorithm>

using Microsoft::WRL::ComPtr;

namespace Velotra::Mark
{
namespace
{

constexpr LONG kBuffers = 3;

// Time in units of 100 ns: frame 44100 at rate 44100 gives 10000000, one second. Computed from the
// running frame count, so rounding does not add up from sample to sample. The rate must not be 0.
REFERENCE_TIME TimeOf(std::uint64_t frame, DWORD rate)
{
    return static_cast<REFERENCE_TIME>(frame * 10000000ull / rate);
}

} // namespace

CVqxMarkSourcePin::CVqxMarkSourcePin(LPCWSTR objectName, CVqxMarkSourceFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CVeloOutputPin(objectName, filter, filter->FilterLock(), phr, pinName, FALSE), m_pSource(filter)
{
}

CVqxMarkSourcePin::~CVqxMarkSourcePin()
{
    // The thread works on this object, so it must have ended before the members go.
    StopThread();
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
    // Raises the request where it is too small and keeps larger values that are already there.
    pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, static_cast<LONG>(m_pSource->SampleBytes()));
    pRequest->cBuffers = std::max(pRequest->cBuffers, kBuffers);
    if (pRequest->cbAlign == 0)
        pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked for; a buffer too small for a full sample fails
    // here, before any data flows.
    return actual.cbBuffer >= static_cast<LONG>(m_pSource->SampleBytes()) ? S_OK : E_FAIL;
}

HRESULT CVqxMarkSourcePin::Active()
{
    const HRESULT hr = CVeloOutputPin::Active();
    if (FAILED(hr) || !IsConnected())
        return hr;
    // An earlier thread has to end before m_stop is cleared, or it would go on pushing beside the
    // new one.
    StopThread();
    m_stop = false;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    return m_thread != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT CVqxMarkSourcePin::Inactive()
{
    // Push is no longer running when the base pin goes inactive.
    StopThread();
    return CVeloOutputPin::Inactive();
}

void CVqxMarkSourcePin::StopThread()
{
    if (m_thread == nullptr)
        return;
    // Set before Decommit, so that a Push woken by the failing GetDeliveryBuffer sees the stop and
    // returns without a report.
    m_stop = true;
    // Decommitting releases a push blocked in GetBuffer.
    if (m_pAllocator != nullptr)
        m_pAllocator->Decommit();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI CVqxMarkSourcePin::ThreadProc(void* self)
{
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CVqxMarkSourcePin*>(self)->Push();
    // S_FALSE counts as success and needs its CoUninitialize too; a failed initialisation must not
    // be balanced.
    if (SUCCEEDED(hrCom))
        CoUninitialize();
    return 0;
}

void CVqxMarkSourcePin::Push()
{
    CVqxSignalReader& reader = m_pSource->Reader();
    const SignalFormat& format = reader.Format();
    const ULONG sampleBytes = m_pSource->SampleBytes();
    const LONG valueBytes = static_cast<LONG>(format.ValueBytes());
    std::uint64_t frame = 0;
    bool first = true;
    while (!m_stop)
    {
        // Released at the end of each round, which lets the buffer go back to the allocator.
        ComPtr<IMediaSample> sample;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
        {
            if (!m_stop)
                m_pSource->ReportFailure(hr, L"the source got no buffer from the graph");
            return;
        }
        BYTE* buffer = nullptr;
        hr = sample->GetPointer(&buffer);
        const LONG size = sample->GetSize();
        if (FAILED(hr) || size < valueBytes)
        {
            m_pSource->ReportFailure(FAILED(hr) ? hr : VFW_E_BUFFER_OVERFLOW, L"the source got an unusable buffer");
            return;
        }
        // Cuts the buffer to whole values: 10 bytes with 4-byte values leaves 8, so no value is
        // split between two samples.
        const std::size_t wanted = std::min<std::size_t>(sampleBytes, static_cast<std::size_t>(size - size % valueBytes));
        std::size_t got = 0;
        // An exception leaving the thread's procedure would end the process, so both handlers turn
        // it into a reported failure.
        try
        {
            got = reader.Read(std::span<BYTE>(buffer, wanted));
        }
        catch (const CVeloException& e)
        {
            m_pSource->ReportFailure(e.GetHResult(), e.GetDescription(false));
            return;
        }
        catch (...)
        {
            m_pSource->ReportFailure(E_OUTOFMEMORY, L"out of memory while reading");
            return;
        }
        if (got == 0)
            break;
        const std::uint64_t frames = got / static_cast<std::size_t>(valueBytes);
        REFERENCE_TIME start = TimeOf(frame, format.samplesPerSecond);
        REFERENCE_TIME stop = TimeOf(frame + frames, format.samplesPerSecond);
        sample->SetActualDataLength(static_cast<LONG>(got));
        sample->SetTime(&start, &stop);
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        sample->SetSyncPoint(TRUE);
        // The plot takes the bytes before Deliver, while no downstream filter can have changed the
        // buffer yet.
        if (CVqxSvgPlot* plot = m_pSource->Plot())
            plot->AddSignal(std::span<const BYTE>(buffer, got));
        frame += frames;
        first = false;
        hr = Deliver(sample.Get());
        // S_FALSE from downstream means that it wants no more samples. Before the input's end that
        // is a failure as well, reported as E_FAIL.
        if (hr != S_OK)
        {
            if (!m_stop)
                m_pSource->ReportFailure(FAILED(hr) ? hr : E_FAIL, L"the graph stopped taking the signal's samples");
            return;
        }
    }
    // Reached when the input ended or the pin stops; the error paths return earlier and send no
    // end of stream.
    if (!m_stop)
        DeliverEndOfStream();
}

} // namespace Velotra::Mark
