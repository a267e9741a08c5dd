#pragma once
// The test source's output pin: proposes the source's media type and pushes
// the script from Active until the script ends or the pin becomes inactive.

#include <cstddef>
#include <vector>

#include <wrl/client.h>

#include "velopushsourcepin.h"
#include "testscript.h"

class CTestSourceFilter;

class CTestSourcePin
    : public CVeloPushSourcePin
    , public IMediaSeeking
{
public:
    CTestSourcePin(LPCWSTR objectName, CTestSourceFilter* filter, HRESULT* phr, LPCWSTR pinName);
    ~CTestSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    // With notifiedBufferSize set, downstream is told of an allocator the pin
    // never delivers from; its own allocator is sized as usual.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    // What the push thread saw: the result of every sample of the script.
    std::vector<HRESULT> DeliverResults() const;
    // Signalled when the push thread has finished the script.
    HANDLE DoneEvent() const { return m_done; }

    // IMediaSeeking: durations only, enough for a pass-through downstream.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

protected:
    // The script's events up to its next sample are delivered before the
    // sample's buffer is asked for; the sample is filled from its item.
    HRESULT StartingPush() override;
    HRESULT BeforeSample() override;
    HRESULT FillSample(IMediaSample* sample) override;
    bool SampleDone(HRESULT hr, PushStep step) override;
    void PushEnded(PushEnd end) override;

private:
    CTestSourceFilter* const m_pSource;
    HANDLE m_done;
    Microsoft::WRL::ComPtr<IMemAllocator> m_notified; // filter lock: the allocator downstream was told of
    std::size_t m_next = 0;                           // push thread: the script item pushed next
    mutable CCritSec m_resultsLock;
    std::vector<HRESULT> m_results;
};
