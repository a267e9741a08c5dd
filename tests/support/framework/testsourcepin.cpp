/*
 * Plays a script of samples, segments and flushes downstream through the hooks of a push source
 * pin. StartingPush rewinds, BeforeSample carries out stream events until a sample is due,
 * FillSample writes that sample, SampleDone notes the result, and PushEnded closes the run. They
 * share m_next, the index of the next script item, which BeforeSample leaves on a sample and
 * FillSample moves past. The rest settles types and allocators for the connection and answers
 * seeking queries with a fixed duration.
 */
#include "testsourcepin.h"

#include <algorithm>
#include <cstring>

#include <wrl/client.h>

#include "outputpinsteps.h"
#include "veloallocatorrequest.h"
#include "testsourcefilter.h"

using Microsoft::WRL::ComPtr;

// m_done is a manual-reset event: once a run ends it stays signalled for every waiter until
// StartingPush resets it.
CTestSourcePin::CTestSourcePin(LPCWSTR objectName, CTestSourceFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CVeloPushSourcePin(objectName, filter, filter->FilterLock(), phr, pinName, filter->Options().useOutputQueue)
    , m_pSource(filter)
    , m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CTestSourcePin::~CTestSourcePin()
{
    // The push must end before the handle closes, because PushEnded signals it. It must also end
    // in this destructor, as virtual calls no longer reach these overrides once it has finished.
    StopPush();
    CloseHandle(m_done);
}

STDMETHODIMP CTestSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Refused here, before the base can answer, so that downstream sees a pin without the
    // interface.
    if (riid == IID_IVqxPin && !m_pSource->Options().vqxPin)
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    if (riid == IID_IMediaSeeking && m_pSource->Options().seeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CVeloPushSourcePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestSourcePin::CheckMediaType(const CMediaType* pmt)
{
    if (pmt == nullptr)
        return S_FALSE;
    if (*pmt == m_pSource->Type())
        return S_OK;
    // These types are accepted when proposed, but GetMediaType offers only the source's own.
    for (const auto& type : m_pSource->Options().alsoAccept)
    {
        if (*pmt == type)
            return S_OK;
    }
    return S_FALSE;
}

HRESULT CTestSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    return OfferOneType(iPosition, &m_pSource->Type(), pMediaType);
}

HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    LONG size = m_pSource->Options().bufferSize;
    // Without a set size the largest item decides: samples of 100, 4000 and 700 bytes give 4000. A
    // script with no data gives 0, which is raised to 1 below.
    if (size == 0)
    {
        for (const auto& item : m_pSource->Script())
            size = std::max(size, static_cast<LONG>(item.data.size()));
    }
    Velotra::AllocatorRequest::AtLeast(*pRequest, std::max<LONG>(size, 1), m_pSource->Options().bufferCount);
    return SetCheckedProperties(pAlloc, *pRequest);
}

// With notifiedBufferSize at 0 or more, two allocators are made: the caller gets one sized by
// DecideBufferSize, and downstream is told of the other. On failure the caller's pointer stays
// null and the local references are released.
HRESULT CTestSourcePin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    const LONG notifiedSize = m_pSource->Options().notifiedBufferSize;
    if (notifiedSize < 0)
        return CVeloOutputPin::DecideAllocator(pPin, ppAlloc);
    if (pPin == nullptr || ppAlloc == nullptr)
        return E_POINTER;
    *ppAlloc = nullptr;
    ComPtr<IMemAllocator> own;
    HRESULT hr = InitAllocator(&own);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES request{};
    hr = DecideBufferSize(own.Get(), &request);
    if (FAILED(hr))
        return hr;
    ComPtr<IMemAllocator> notified;
    hr = InitAllocator(&notified);
    if (FAILED(hr))
        return hr;
    // At 0 this allocator is deliberately left without properties.
    if (notifiedSize > 0)
    {
        ALLOCATOR_PROPERTIES props{m_pSource->Options().bufferCount, notifiedSize, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        hr = notified->SetProperties(&props, &actual);
        if (FAILED(hr))
            return hr;
    }
    hr = pPin->NotifyAllocator(notified.Get(), FALSE);
    if (FAILED(hr))
        return hr;
    // Kept only after downstream accepted the notification. The member holds a reference to the
    // notified allocator, while Detach passes the reference to the other one to the caller.
    m_notified = std::move(notified);
    *ppAlloc = own.Detach();
    return S_OK;
}

HRESULT CTestSourcePin::CompleteConnect(IPin* pReceivePin)
{
    // Without IVqxPin the pin behaves as a foreign one: no settings pushed or pulled.
    if (!m_pSource->Options().vqxPin)
        return CBaseOutputPin::CompleteConnect(pReceivePin);
    return CVeloOutputPin::CompleteConnect(pReceivePin);
}

std::vector<HRESULT> CTestSourcePin::DeliverResults() const
{
    CAutoLock lock(&m_resultsLock); // results lock: written by the push thread
    return m_results;
}

// Results are cleared at the start of a run, not at its end, so a test can still read them after
// the push has stopped.
HRESULT CTestSourcePin::StartingPush()
{
    {
        CAutoLock lock(&m_resultsLock); // results lock: read by the test thread
        m_results.clear();
    }
    m_next = 0;
    ResetEvent(m_done);
    return S_OK;
}

// Returns S_OK with m_next on a sample, or S_FALSE when there is nothing more to push. For a
// segment, a sample and a flush, the first call delivers the segment and stops at index 1.
// FillSample moves to 2, and the second call flushes, reaches 3 and ends, or starts again at 0
// when looping.
HRESULT CTestSourcePin::BeforeSample()
{
    const TestScript& script = m_pSource->Script();
    for (;;)
    {
        // Tested on every pass, because a looping script without samples would otherwise never
        // leave this loop.
        if (Stopping())
            return S_FALSE;
        if (m_next == script.size())
        {
            // An empty script ends even when looping, since there is no item 0 to read.
            if (!m_pSource->Options().loop || script.empty())
                return S_FALSE;
            m_next = 0;
        }
        const TestScriptItem& item = script[m_next];
        switch (item.kind)
        {
        case TestScriptItem::Kind::Sample:
            return S_OK;
        case TestScriptItem::Kind::NewSegment:
            DeliverNewSegment(item.segmentStart, item.segmentStop, item.rate);
            break;
        case TestScriptItem::Kind::Flush:
            DeliverBeginFlush();
            DeliverEndFlush();
            break;
        }
        ++m_next;
    }
}

bool CTestSourcePin::SampleDone(HRESULT hr, PushStep step)
{
    CAutoLock lock(&m_resultsLock); // results lock: read by the test thread
    m_results.push_back(hr);
    // S_FALSE counts as success and does not end the push here. With stopOnFailure off, only a
    // failure in the Deliver step is passed over; one in another step still ends it.
    return SUCCEEDED(hr) || (step == PushStep::Deliver && !m_pSource->Options().stopOnFailure);
}

void CTestSourcePin::PushEnded(PushEnd end)
{
    // The end of stream goes out before the event is set, so a waiter on m_done wakes after that
    // call has returned. The event is set for every kind of end.
    if (end == PushEnd::Complete && m_pSource->Options().endOfStream)
        DeliverEndOfStream();
    SetEvent(m_done);
}

HRESULT CTestSourcePin::FillSample(IMediaSample* sample)
{
    // Relies on BeforeSample having stopped at a sample. The index moves on at once, so an item
    // that fails below is not tried again.
    const TestScriptItem& item = m_pSource->Script()[m_next++];
    REFERENCE_TIME start = item.start;
    REFERENCE_TIME stop = item.stop;
    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr))
        return hr;
    // Checked before the copy, as a configured bufferSize can be smaller than an item.
    if (static_cast<LONG>(item.data.size()) > sample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    if (!item.data.empty())
        std::memcpy(buffer, item.data.data(), item.data.size());
    sample->SetActualDataLength(static_cast<LONG>(item.data.size()));
    // Times and flags are written either way, so a reused sample keeps none of its earlier ones.
    if (item.timeValid)
        sample->SetTime(&start, &stop);
    else
        sample->SetTime(nullptr, nullptr);
    sample->SetDiscontinuity(item.discontinuity ? TRUE : FALSE);
    sample->SetSyncPoint(item.syncPoint ? TRUE : FALSE);
    sample->SetPreroll(item.preroll ? TRUE : FALSE);
    if (item.mediaType)
        sample->SetMediaType(item.mediaType.get());
    if (item.streamId != AM_STREAM_MEDIA)
    {
        ComPtr<IMediaSample2> sample2;
        hr = sample->QueryInterface(IID_PPV_ARGS(&sample2));
        if (FAILED(hr))
            return hr;
        AM_SAMPLE2_PROPERTIES props{};
        // The size stops short of pMediaType, so the exchange covers the fields through dwStreamId
        // and leaves out the media type and buffer fields.
        constexpr DWORD kThroughStreamId = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType);
        // Read first, so that writing the properties back changes the stream id and keeps the
        // length, times and flags set above.
        hr = sample2->GetProperties(kThroughStreamId, reinterpret_cast<BYTE*>(&props));
        if (FAILED(hr))
            return hr;
        props.cbData = kThroughStreamId;
        props.dwStreamId = item.streamId;
        hr = sample2->SetProperties(kThroughStreamId, reinterpret_cast<const BYTE*>(&props));
        if (FAILED(hr))
            return hr;
    }
    if (!item.propertyBlock.empty())
    {
        ComPtr<IVqxMediaSample> vqxSample;
        hr = sample->QueryInterface(IID_PPV_ARGS(&vqxSample));
        if (FAILED(hr))
            return hr;
        hr = vqxSample->SetPropertyBlock(static_cast<ULONG>(item.propertyBlock.size()), item.propertyBlock.data());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// IMediaSeeking: only the duration is real.

STDMETHODIMP CTestSourcePin::GetCapabilities(DWORD* pCapabilities)
{
    if (pCapabilities == nullptr)
        return E_POINTER;
    *pCapabilities = AM_SEEKING_CanGetDuration;
    return S_OK;
}

STDMETHODIMP CTestSourcePin::CheckCapabilities(DWORD* pCapabilities)
{
    if (pCapabilities == nullptr)
        return E_POINTER;
    const DWORD wanted = *pCapabilities;
    *pCapabilities &= AM_SEEKING_CanGetDuration;
    // Asking for the duration alone gives S_OK, the duration with absolute seeking S_FALSE, and
    // absolute seeking alone E_FAIL. Asking for nothing gives S_OK, as 0 equals 0.
    return *pCapabilities == wanted ? S_OK : (*pCapabilities != 0 ? S_FALSE : E_FAIL);
}

STDMETHODIMP CTestSourcePin::IsFormatSupported(const GUID* pFormat)
{
    // A null format gets S_FALSE, which SetTimeFormat turns into E_INVALIDARG.
    return pFormat != nullptr && *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CTestSourcePin::QueryPreferredFormat(GUID* pFormat)
{
    return GetTimeFormat(pFormat);
}

STDMETHODIMP CTestSourcePin::GetTimeFormat(GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CTestSourcePin::IsUsingTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat);
}

STDMETHODIMP CTestSourcePin::SetTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CTestSourcePin::GetDuration(LONGLONG* pDuration)
{
    if (pDuration == nullptr)
        return E_POINTER;
    *pDuration = m_pSource->Options().duration;
    return S_OK;
}

STDMETHODIMP CTestSourcePin::GetStopPosition(LONGLONG* pStop)
{
    // The stop position is the configured duration, not a value worked out from the script.
    return GetDuration(pStop);
}

STDMETHODIMP CTestSourcePin::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestSourcePin::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*)
{
    return E_NOTIMPL;
}

// Positions cannot be set, in line with GetCapabilities, which reports only the duration.
STDMETHODIMP CTestSourcePin::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestSourcePin::GetPositions(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestSourcePin::GetAvailable(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestSourcePin::SetRate(double)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestSourcePin::GetRate(double*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestSourcePin::GetPreroll(LONGLONG*)
{
    return E_NOTIMPL;
}
