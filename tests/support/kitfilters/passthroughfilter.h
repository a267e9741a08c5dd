#pragma once
// A pass-through filter built on the kit: one input and one output pin with
// the same media type; every received sample is copied into buffers from the
// output pin's allocator (split when they are smaller) and delivered
// downstream on the streaming thread. It counts what the kit calls, so tests
// can check the kit's state and connection code from outside.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "streams.h"

class CPassThroughInputPin;
class CPassThroughOutputPin;

// What the kit called on the filter and its pins.
struct PassThroughCounts
{
    std::atomic<int> pauses{0};
    std::atomic<int> inputActive{0}, inputInactive{0}, inputRun{0};
    std::atomic<int> outputActive{0}, outputInactive{0}, outputRun{0};
    std::atomic<int> samplesReceived{0};
    std::atomic<int> endOfStream{0};
    std::atomic<int> beginFlush{0}, endFlush{0};
    std::atomic<int> deliveredBeginFlush{0}, deliveredEndFlush{0}, deliveredEndOfStream{0};
    std::atomic<int> newSegments{0};
};

class CPassThroughFilter : public CBaseFilter
{
public:
    // {5B2B9E61-3C55-4D3F-9A49-7C1C0D6F4E21}: a class id for tests only.
    static constexpr GUID CLSID_KitPassThrough = {
        0x5b2b9e61, 0x3c55, 0x4d3f, {0x9a, 0x49, 0x7c, 0x1c, 0x0d, 0x6f, 0x4e, 0x21}};

    // pUnk is the outer object when aggregated; the new filter has no reference yet.
    explicit CPassThroughFilter(LPUNKNOWN pUnk);
    ~CPassThroughFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    // The streaming lock is taken after the filter lock, so Stop waits for a
    // sample in flight.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    CPassThroughInputPin* Input() const { return m_pInput.get(); }
    CPassThroughOutputPin* Output() const { return m_pOutput.get(); }
    PassThroughCounts& Counts() { return m_counts; }

    // Called by EndFlush before the flush goes downstream (tests reset their recorders there).
    void SetEndFlushHook(std::function<void()> hook) { m_onEndFlush = std::move(hook); }
    void RunEndFlushHook()
    {
        if (m_onEndFlush)
            m_onEndFlush();
    }

    // Copies the sample being received into output buffers and delivers them.
    HRESULT Transfer(IMediaSample* pSample);

    CCritSec* FilterLock() { return &m_csFilter; }
    CCritSec* StreamingLock() { return &m_csStreaming; }

    // Lets a test set the state directly, as derived filters may.
    void ForceState(FILTER_STATE state) { m_State = state; }

private:
    CCritSec m_csFilter;
    CCritSec m_csStreaming;
    PassThroughCounts m_counts;
    std::function<void()> m_onEndFlush;
    std::unique_ptr<CPassThroughInputPin> m_pInput;
    std::unique_ptr<CPassThroughOutputPin> m_pOutput;
};
