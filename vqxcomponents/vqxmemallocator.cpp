#include "vqxmemallocator.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <new>
#include <stdexcept>

#include <vfwmsgs.h>

#include "vqxmediasample.h"

namespace
{
bool IsPowerOfTwo(LONG value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Rounds value up to a multiple of align (a power of two); false on overflow.
bool RoundUp(size_t value, size_t align, size_t& result)
{
    if (value > std::numeric_limits<size_t>::max() - (align - 1))
        return false;
    result = (value + align - 1) & ~(align - 1);
    return true;
}
} // namespace

CUnknown* WINAPI CVqxMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* pAllocator = new (std::nothrow) CVqxMemAllocator(pUnk);
    if (pAllocator != nullptr && !pAllocator->m_hFreeBuffer)
    {
        if (phr != nullptr)
            *phr = HRESULT_FROM_WIN32(GetLastError());
        delete pAllocator;
        return nullptr;
    }
    return pAllocator;
}

CVqxMemAllocator::CVqxMemAllocator(LPUNKNOWN pUnk)
    : CUnknown(L"Velotra memory allocator", pUnk)
    , m_hFreeBuffer(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr))
{
}

CVqxMemAllocator::~CVqxMemAllocator()
{
    // Outstanding samples hold the allocator, so every sample is back here.
    ReleasePool(TakePool());
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    if (riid == IID_IVqxMemAllocator)
        return GetInterface(static_cast<IVqxMemAllocator*>(this), ppv);
    if (riid == IID_IVqxResizableAllocator)
        return GetInterface(static_cast<IVqxResizableAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The layout of buffers of request: checked, and each buffer's span. Under m_csAllocator.
HRESULT CVqxMemAllocator::LayOut(const ALLOCATOR_PROPERTIES& request, Layout& layout)
{
    if (!IsPowerOfTwo(request.cbAlign))
        return VFW_E_BADALIGN;
    if (request.cBuffers < 0 || request.cbBuffer < 0 || request.cbPrefix < 0)
        return E_INVALIDARG;
    const size_t align = static_cast<size_t>(request.cbAlign);
    if (!RoundUp(static_cast<size_t>(request.cbPrefix), align, layout.prefixSpan) ||
        !RoundUp(layout.prefixSpan + static_cast<size_t>(request.cbBuffer), align, layout.stride) ||
        (request.cBuffers > 0 &&
         layout.stride > (std::numeric_limits<size_t>::max() - align) / static_cast<size_t>(request.cBuffers)))
        return E_OUTOFMEMORY;
    layout.props = request;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    // Allocator lock: the properties only change while nothing is committed or out.
    CAutoLock lock(&m_csAllocator);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (!AllSamplesFree())
        return VFW_E_BUFFERS_OUTSTANDING;
    Layout layout;
    const HRESULT hr = LayOut(*pRequest, layout);
    if (FAILED(hr))
        return hr;
    // Buffers of the previous properties (all free) give way to the new ones.
    ReleasePool(TakePool());
    m_layout = layout;
    *pActual = m_layout.props;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::ResizeCommitted(const ALLOCATOR_PROPERTIES* pRequest,
                                                            ALLOCATOR_PROPERTIES* pActual)
{
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    Pool old;
    {
        // Allocator lock: the committed state is checked and the pool replaced
        // in one step, apart from any Decommit.
        CAutoLock lock(&m_csAllocator);
        if (!m_bCommitted)
            return VFW_E_NOT_COMMITTED;
        if (!AllSamplesFree())
            return VFW_E_BUFFERS_OUTSTANDING;
        if (pRequest->cBuffers <= 0 || pRequest->cbBuffer <= 0)
            return E_INVALIDARG;
        Layout layout;
        HRESULT hr = LayOut(*pRequest, layout);
        if (FAILED(hr))
            return hr;
        // The new buffers first: without them the old ones stay in use.
        Pool fresh;
        hr = AllocatePool(layout, fresh);
        if (FAILED(hr))
            return hr;
        old = TakePool();
        m_layout = layout;
        m_pool = std::move(fresh);
        *pActual = m_layout.props;
    }
    ReleasePool(std::move(old));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    if (pProps == nullptr)
        return E_POINTER;
    // Allocator lock: a consistent copy of the properties.
    CAutoLock lock(&m_csAllocator);
    *pProps = m_layout.props;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::Commit()
{
    // Allocator lock: the pool and the committed state change together.
    CAutoLock lock(&m_csAllocator);
    if (m_bCommitted)
        return S_OK;
    if (m_layout.props.cBuffers <= 0 || m_layout.props.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    // A decommit still waiting for its samples keeps its buffers for reuse.
    if (m_pool.memory == nullptr)
    {
        const HRESULT hr = AllocatePool(m_layout, m_pool);
        if (FAILED(hr))
            return hr;
    }
    m_bCommitted = true;
    return S_OK;
}

HRESULT CVqxMemAllocator::AllocatePool(const Layout& layout, Pool& pool)
{
    const size_t align = static_cast<size_t>(layout.props.cbAlign);
    const size_t total = layout.stride * static_cast<size_t>(layout.props.cBuffers) + align;
    auto* memory = static_cast<BYTE*>(VirtualAlloc(nullptr, total, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    const auto base = reinterpret_cast<uintptr_t>(memory);
    BYTE* first = memory + (((base + align - 1) & ~(align - 1)) - base);
    Pool made;
    made.memory = memory;
    try
    {
        made.samples.reserve(static_cast<size_t>(layout.props.cBuffers));
        made.free.reserve(static_cast<size_t>(layout.props.cBuffers));
        for (LONG i = 0; i < layout.props.cBuffers; ++i)
        {
            BYTE* buffer = first + static_cast<size_t>(i) * layout.stride + layout.prefixSpan;
            made.samples.push_back(std::make_unique<CVqxMediaSample>(this, buffer, layout.props.cbBuffer));
            made.free.push_back(made.samples.back().get());
        }
    }
    catch (const std::exception&)
    {
        // Out of memory for the sample objects (or a count no vector can hold).
        ReleasePool(std::move(made));
        return E_OUTOFMEMORY;
    }
    pool = std::move(made);
    return S_OK;
}

CVqxMemAllocator::Pool CVqxMemAllocator::TakePool()
{
    Pool taken = std::move(m_pool);
    m_pool = Pool{};
    return taken;
}

void CVqxMemAllocator::ReleasePool(Pool pool)
{
    pool.free.clear();
    pool.samples.clear();
    if (pool.memory != nullptr)
        VirtualFree(pool.memory, 0, MEM_RELEASE);
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::Decommit()
{
    // Allocator lock: waiters see the decommit when they wake.
    CAutoLock lock(&m_csAllocator);
    if (!m_bCommitted)
        return S_OK;
    m_bCommitted = false;
    if (m_lWaiting > 0)
    {
        ReleaseSemaphore(m_hFreeBuffer.Get(), m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
    FreeBuffersIfIdle();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                                      REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = nullptr;

    CVqxMediaSample* pSample = nullptr;
    for (;;)
    {
        {
            // Allocator lock: take a free buffer or register as a waiter.
            CAutoLock lock(&m_csAllocator);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            if (!m_pool.free.empty())
            {
                pSample = m_pool.free.back();
                m_pool.free.pop_back();
                break;
            }
            if ((dwFlags & AM_GBF_NOWAIT) != 0)
                return VFW_E_TIMEOUT;
            ++m_lWaiting;
        }
        WaitForSingleObject(m_hFreeBuffer.Get(), INFINITE);
    }

    // Each outstanding sample keeps the allocator alive.
    NonDelegatingAddRef();
    pSample->PrepareForUse();
    if (pStartTime != nullptr)
        pSample->SetTime(pStartTime, pEndTime);
    if ((dwFlags & AM_GBF_PREVFRAMESKIPPED) != 0)
        pSample->SetDiscontinuity(TRUE);
    *ppBuffer = pSample;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxMemAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    if (pBuffer == nullptr)
        return E_POINTER;
    CVqxMediaSample* pSample = nullptr;
    {
        // Allocator lock: look the sample up among the outstanding ones.
        CAutoLock lock(&m_csAllocator);
        for (const auto& sample : m_pool.samples)
        {
            if (static_cast<IMediaSample*>(sample.get()) == pBuffer)
                pSample = sample.get();
        }
        const bool outstanding =
            pSample != nullptr && std::find(m_pool.free.begin(), m_pool.free.end(), pSample) == m_pool.free.end();
        // A sample comes back through its own Release, once nobody holds it.
        if (!outstanding || !pSample->IsIdle())
            return E_INVALIDARG;
    }
    ReturnSample(pSample);
    return S_OK;
}

void CVqxMemAllocator::ReturnSample(CVqxMediaSample* pSample)
{
    {
        // Allocator lock: the free list, the waiters and the memory.
        CAutoLock lock(&m_csAllocator);
        m_pool.free.push_back(pSample);
        if (m_lWaiting > 0)
        {
            ReleaseSemaphore(m_hFreeBuffer.Get(), 1, nullptr);
            --m_lWaiting;
        }
        if (!m_bCommitted)
            FreeBuffersIfIdle();
    }
    // The reference GetBuffer took; the last one destroys the allocator (and
    // the lock), so it is dropped outside the lock.
    NonDelegatingRelease();
}

void CVqxMemAllocator::FreeBuffersIfIdle()
{
    if (AllSamplesFree() && m_pool.memory != nullptr)
        ReleasePool(TakePool());
}
