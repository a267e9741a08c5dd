#pragma once
// A framework sink that only counts what arrives: its Receive runs the input
// pin's own checks and bumps a counter, with no lock, allocation or event per
// sample, so a graph ending in it shows the cost of what is upstream. It
// counts as a renderer and reports EC_COMPLETE at end of stream.

#include <atomic>
#include <cstddef>

#include "testrendererfilter.h"
#include "veloinputpin.h"

class CCountingSinkFilter;

class CCountingSinkPin : public CVeloInputPin
{
public:
    CCountingSinkPin(LPCWSTR objectName, CCountingSinkFilter* filter, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;

private:
    CCountingSinkFilter* const m_pSink;
};

class CCountingSinkFilter : public CTestRendererFilter<CCountingSinkFilter, CCountingSinkPin>
{
public:
    // The object starts with one reference, held by the creator.
    CCountingSinkFilter();

    std::size_t SampleCount() const { return m_samples.load(std::memory_order_relaxed); }

    // Called by the pin on the streaming thread.
    void CountSample() { m_samples.fetch_add(1, std::memory_order_relaxed); }
    void EndOfStreamArrived() { NotifyEvent(EC_COMPLETE, S_OK, 0); }

private:
    std::atomic<std::size_t> m_samples{0};
};
