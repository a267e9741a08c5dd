#pragma once
// A framework allocator that grants buffers of at most a chosen size,
// whatever it is asked for: honestly (SetProperties reports the smaller
// grant) or not (it reports the request as granted, and its buffers are
// still the smaller ones). It answers the framework allocator's marker, so
// a framework output pin takes it from downstream.

#include <atomic>

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

class CGrantCappingAllocator : public IMemAllocator
{
public:
    // The inner allocator is a framework allocator of VqxComponents.dll.
    // The object starts with one reference, held by the creator.
    CGrantCappingAllocator(LONG cap, bool reportRequest, HRESULT* phr);
    virtual ~CGrantCappingAllocator() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // Buffers handed out so far.
    LONG BuffersHandedOut() const { return m_handedOut.load(); }

private:
    std::atomic<LONG> m_cRef{1};
    std::atomic<LONG> m_handedOut{0};
    const LONG m_cap;
    const bool m_reportRequest;
    Microsoft::WRL::ComPtr<IMemAllocator> m_inner;
    ALLOCATOR_PROPERTIES m_reported{}; // what SetProperties answered; no lock: set while connecting
};
