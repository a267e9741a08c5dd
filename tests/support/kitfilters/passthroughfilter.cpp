/*
 * Moves samples from the input pin to the output pin by copying, and orders state changes against
 * that copying. The input pin's Receive calls Transfer with the streaming lock held; Transfer then
 * obtains output buffers, fills them and delivers them on the same thread. The filter owns both
 * pins, and they reach each other, the locks and the shared counters through it.
 */
#include "passthroughfilter.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstring>

#include "passthroughinputpin.h"
#include "passthroughoutputpin.h"

using Microsoft::WRL::ComPtr;

CPassThroughFilter::CPassThroughFilter(LPUNKNOWN pUnk)
    : CBaseFilter(L"Kit pass-through", pUnk, &m_csFilter, CLSID_KitPassThrough)
{
    HRESULT hr = S_OK;
    // The pin constructors ask the filter for its lock, so they run here, after the base and the
    // members are built.
    m_pInput = std::make_unique<CPassThroughInputPin>(this, &hr);
    m_pOutput = std::make_unique<CPassThroughOutputPin>(this, &hr);
}

// Defined where both pin types are complete, which unique_ptr needs in order to delete them.
CPassThroughFilter::~CPassThroughFilter() = default;

CBasePin* CPassThroughFilter::GetPin(int n)
{
    switch (n)
    {
    case 0:
        return m_pInput.get();
    case 1:
        return m_pOutput.get();
    default:
        return nullptr;
    }
}

HRESULT STDMETHODCALLTYPE CPassThroughFilter::Stop()
{
    CAutoLock filterLock(&m_csFilter);       // filter lock: state change
    CAutoLock streamingLock(&m_csStreaming); // streaming lock: no sample in flight while the pins stop
    return CBaseFilter::Stop();
}

HRESULT STDMETHODCALLTYPE CPassThroughFilter::Pause()
{
    CAutoLock filterLock(&m_csFilter); // filter lock: state change
    ++m_counts.pauses;
    return CBaseFilter::Pause();
}

HRESULT CPassThroughFilter::Transfer(IMediaSample* pSample)
{
    // Samples of other streams (control data) pass as they are.
    if (m_pInput->SampleProps().dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    BYTE* source = nullptr;
    HRESULT hr = pSample->GetPointer(&source);
    if (FAILED(hr))
        return hr;
    const long length = pSample->GetActualDataLength();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));

    long offset = 0;
    bool first = true;
    // The first pass runs even for an empty sample, so its time and flags still go downstream. A
    // 10000-byte sample with 4096-byte buffers leaves as 4096, 4096 and 1808.
    while (first || offset < length)
    {
        ComPtr<IMediaSample> out;
        hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* target = nullptr;
        hr = out->GetPointer(&target);
        if (FAILED(hr))
            return hr;
        const long room = out->GetSize();
        // Without any room the offset would not advance and the loop would not end.
        if (room <= 0)
            return E_UNEXPECTED;
        const long chunk = std::min(room, length - offset);
        std::memcpy(target, source + offset, static_cast<size_t>(chunk));
        out->SetActualDataLength(chunk);
        // Only the first piece carries the times and flags; the times are those of the whole
        // sample.
        if (first)
        {
            if (timed)
                out->SetTime(&start, &stop);
            out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK);
            out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
        }
        hr = m_pOutput->Deliver(out.Get());
        // S_FALSE also ends the loop and goes back upstream, since it means that downstream wants
        // no more data.
        if (hr != S_OK)
            return hr;
        offset += chunk;
        first = false;
    }
    return S_OK;
}
