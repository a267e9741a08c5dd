/*
 * Takes the upstream calls, counts them and hands samples to the filter's Transfer and stream
 * events to the output pin. Receive holds the streaming lock throughout the copy, while flushes
 * take the filter lock and so can begin during a blocked delivery. EndFlush goes downstream before
 * this pin leaves its own flushing state.
 */
#pragma once
// The pass-through filter's input pin: audio only, and once the output pin is
// connected exactly the output's media type.

#include "streams.h"

class CPassThroughFilter;

class CPassThroughInputPin : public CBaseInputPin
{
public:
    CPassThroughInputPin(CPassThroughFilter* pFilter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    IMemAllocator* Allocator() const { return m_pAllocator.Get(); }
    // Refers to the pin's own copy, which Transfer reads after the base Receive has accepted the
    // sample.
    const AM_SAMPLE2_PROPERTIES& SampleProps() const { return m_SampleProps; }
    bool RunTimeError() const { return m_bRunTimeError; }

private:
    // Not owned: the filter owns this pin.
    CPassThroughFilter* const m_pPassThrough;
};
