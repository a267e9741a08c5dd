#pragma once
// A framework allocator (it answers the marker) that misbehaves as a
// downstream neighbour's may: buffers granted smaller than asked (said or
// not), a growth granted short, a Commit that fails once it was decommitted,
// no resizing while committed, or a step of the test's own run after each
// buffer handed out (a downstream Stop landing in the middle of a sample).

#include <atomic>
#include <functional>

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include "vqxinterfaces.h"

struct HostileAllocatorOptions
{
    bool resizable = true; // answers IVqxResizableAllocator
    // >= 0: once committed, a request for larger buffers than those of the
    // connection (set before the first Commit) gets buffers of this many
    // bytes (and says so).
    LONG growthGrant = -1;
    // With growthGrant: every request after a short grant gets it too.
    bool shortForGood = false;
    bool failCommitAfterDecommit = false; // E_OUTOFMEMORY from Commit after a Decommit
    HRESULT resizeFailure = S_OK;         // a failure: ResizeCommitted answers it and changes nothing
    // >= 0: every request gets buffers of at most this many bytes.
    LONG cap = -1;
    // With cap: the properties reported are the size asked for, while the
    // buffers stay the smaller ones.
    bool capReportsRequest = false;
};

class CHostileAllocator
    : public IMemAllocator
    , public IVqxResizableAllocator
{
public:
    // The inner allocator is a framework allocator of VqxComponents.dll.
    // The object starts with one reference, held by the creator.
    CHostileAllocator(HostileAllocatorOptions options, HRESULT* phr);
    virtual ~CHostileAllocator() = default;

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
    STDMETHODIMP ResizeCommitted(const ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

    // Runs once, on the thread that asked, after the next buffer handed out.
    void AfterNextBuffer(std::function<void()> step) { m_afterNextBuffer = std::move(step); }
    // Whether GetBuffer would hand out a buffer now (without waiting).
    bool IsCommitted();
    // Buffers handed out so far.
    LONG BuffersHandedOut() const { return m_handedOut.load(); }

private:
    // The request as this allocator grants it.
    ALLOCATOR_PROPERTIES Granted(const ALLOCATOR_PROPERTIES& request);
    // What the caller is told of a grant of the request (capReportsRequest).
    void Report(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual);

    std::atomic<LONG> m_cRef{1};
    std::atomic<LONG> m_handedOut{0}; // counted on the streaming thread, read by the test's
    const HostileAllocatorOptions m_options;
    Microsoft::WRL::ComPtr<IMemAllocator> m_inner;
    Microsoft::WRL::ComPtr<IVqxResizableAllocator> m_innerResize;
    // No lock: the test's steps come one at a time.
    LONG m_connectionSize = 0; // the buffers' size at the first Commit
    bool m_committedOnce = false;
    bool m_grantedShort = false;
    bool m_decommitted = false;
    ALLOCATOR_PROPERTIES m_reported{}; // what the last grant said (capReportsRequest)
    std::function<void()> m_afterNextBuffer;
};
