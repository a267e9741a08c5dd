#pragma once
// The framework's memory allocator: a fixed pool of aligned buffers, handed
// out as CVqxMediaSample objects. GetBuffer waits for a free buffer (or until
// Decommit); the memory goes back to the system once the allocator is
// decommitted and every sample has come back.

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

    // Called by a sample whose last reference is gone.
    void ReturnSample(CVqxMediaSample* pSample);

private:
    // Under m_csAllocator.
    HRESULT AllocateBuffers();
    void FreeBuffersIfIdle();
    bool AllSamplesFree() const { return m_free.size() == m_samples.size(); }

    // Guards every field below.
    CCritSec m_csAllocator;
    ALLOCATOR_PROPERTIES m_props = {0, 0, 1, 0};
    size_t m_stride = 0;     // bytes from one buffer's prefix to the next
    size_t m_prefixSpan = 0; // bytes from a stride's start to the buffer pointer
    bool m_bCommitted = false;
    BYTE* m_pMemory = nullptr; // VirtualAlloc'ed block of all buffers
    std::vector<std::unique_ptr<CVqxMediaSample>> m_samples;
    std::vector<CVqxMediaSample*> m_free;
    LONG m_lWaiting = 0;                 // GetBuffer calls waiting for a free buffer
    Velotra::UniqueHandle m_hFreeBuffer; // semaphore: one count per waiter to wake
};
