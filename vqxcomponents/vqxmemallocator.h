#pragma once
// The framework's memory allocator: a fixed pool of aligned buffers, handed
// out as CVqxMediaSample objects. GetBuffer waits for a free buffer (or until
// Decommit); the memory goes back to the system once the allocator is
// decommitted and every sample has come back. ResizeCommitted replaces the
// pool of a committed allocator whose buffers are all back, in one step
// under the allocator lock (IVqxResizableAllocator).

#include <windows.h>
#include <strmif.h>

#include <memory>
#include <vector>

#include <critsec.h>
#include <unknown.h>
#include <uniqueresource.h>
#include <vqxinterfaces.h>

class CVqxMediaSample;

class CVqxMemAllocator
    : public CUnknown
    , public IMemAllocator
    , public IVqxMemAllocator
    , public IVqxResizableAllocator
{
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CVqxMemAllocator(LPUNKNOWN pUnk);
    ~CVqxMemAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator. The buffer size granted is the size asked for; the
    // alignment (a power of two) applies to the pointer of every buffer,
    // which the prefix bytes precede.
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                        DWORD dwFlags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* pBuffer) override;

    // IVqxResizableAllocator
    HRESULT STDMETHODCALLTYPE ResizeCommitted(const ALLOCATOR_PROPERTIES* pRequest,
                                              ALLOCATOR_PROPERTIES* pActual) override;

    // Called by a sample whose last reference is gone.
    void ReturnSample(CVqxMediaSample* pSample);

private:
    // The properties and what they make of one buffer.
    struct Layout
    {
        ALLOCATOR_PROPERTIES props = {0, 0, 1, 0};
        size_t stride = 0;     // bytes from one buffer's prefix to the next
        size_t prefixSpan = 0; // bytes from a stride's start to the buffer pointer
    };
    // The buffers of one layout: a VirtualAlloc'ed block and its samples.
    struct Pool
    {
        BYTE* memory = nullptr;
        std::vector<std::unique_ptr<CVqxMediaSample>> samples;
        std::vector<CVqxMediaSample*> free;
    };

    // Under m_csAllocator.
    static HRESULT LayOut(const ALLOCATOR_PROPERTIES& request, Layout& layout);
    HRESULT AllocatePool(const Layout& layout, Pool& pool);
    Pool TakePool();
    void FreeBuffersIfIdle();
    bool AllSamplesFree() const { return m_pool.free.size() == m_pool.samples.size(); }
    // With or without the lock: the pool is no longer the allocator's.
    static void ReleasePool(Pool pool);

    // Guards every field below.
    CCritSec m_csAllocator;
    Layout m_layout;
    bool m_bCommitted = false;
    Pool m_pool;
    LONG m_lWaiting = 0;                 // GetBuffer calls waiting for a free buffer
    Velotra::UniqueHandle m_hFreeBuffer; // semaphore: one count per waiter to wake
};
