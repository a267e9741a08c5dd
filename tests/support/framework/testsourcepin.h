#pragma once
// The test source's output pin: proposes the source's media type and pushes
// the script from Active until the script ends or the pin becomes inactive.

#include <atomic>
#include <vector>

#include "velooutputpin.h"
#include "testscript.h"

class CTestSourceFilter;

class CTestSourcePin : public CVeloOutputPin, public IMediaSeeking
{
public:
    CTestSourcePin(LPCWSTR objectName, CTestSourceFilter* filter, HRESULT* phr, LPCWSTR pinName);
    ~CTestSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // What the push thread saw: the result of every Deliver, and its thread id.
    std::vector<HRESULT> DeliverResults() const;
    DWORD PushThreadId() const { return m_threadId; }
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

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Push();
    HRESULT PushSample(const TestScriptItem& item);
    void StopThread();

    CTestSourceFilter* const m_pSource;
    HANDLE m_thread = nullptr;
    HANDLE m_done;
    DWORD m_threadId = 0;
    std::atomic<bool> m_stop{false};
    mutable CCritSec m_resultsLock;
    std::vector<HRESULT> m_results;
};
