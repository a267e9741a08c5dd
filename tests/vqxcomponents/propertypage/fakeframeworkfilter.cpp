/*
 * Answers the COM calls a property page makes on a filter with fixed or settable values, and
 * records each window handed to SetNotifyWindow. The state and channel are atomics, so a test can
 * change them while a page reads them on another thread. The window record and the current window
 * share one critical section, and windowSets hands out a copy of the record. The creator holds the
 * first reference, and the last Release deletes the object.
 */
#include "fakeframeworkfilter.h"

namespace PageTest
{

CRITICAL_SECTION FakeFrameworkFilter::MakeLock()
{
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    return lock;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
        *ppv = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IVqxNotifyPropertyPage)
        *ppv = static_cast<IVqxNotifyPropertyPage*>(this);
    else if (riid == IID_IVqxSignalAdapter)
        *ppv = static_cast<IVqxSignalAdapter*>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Reached only on a match, so a refused interface leaves the count as it was.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE FakeFrameworkFilter::Release()
{
    // Kept in a local because m_cRef is gone once the object is deleted.
    const ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0)
    {
        DeleteCriticalSection(&m_lock);
        delete this;
    }
    return count;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::GetClassID(CLSID* pClassID)
{
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = GUID_NULL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::GetState(DWORD, FILTER_STATE* State)
{
    if (State == nullptr)
        return E_POINTER;
    *State = state.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::GetSyncSource(IReferenceClock** pClock)
{
    if (pClock == nullptr)
        return E_POINTER;
    *pClock = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::EnumPins(IEnumPins** ppEnum)
{
    if (ppEnum != nullptr)
        *ppEnum = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    wcscpy_s(pInfo->achName, L"fake adapter");
    pInfo->pGraph = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::SetNotifyWindow(HWND hwnd)
{
    EnterCriticalSection(&m_lock); // the record: pages register from their workers
    // For a clearing call: whether the window it replaces still exists.
    const HWND subject = hwnd != nullptr ? hwnd : m_current;
    // Setting A and then null records {A, A exists} and {null, A still exists}, each judged at the
    // time of its call. Null with no window set before records false.
    m_windowSets.push_back({hwnd, subject != nullptr && IsWindow(subject) != FALSE});
    m_current = hwnd;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::GetChannel(ULONG* pChannel)
{
    if (pChannel == nullptr)
        return E_POINTER;
    *pChannel = channel.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFrameworkFilter::SetChannel(ULONG value)
{
    channel = value;
    return S_OK;
}

std::vector<FakeFrameworkFilter::WindowSet> FakeFrameworkFilter::windowSets() const
{
    EnterCriticalSection(&m_lock); // the record: pages register from their workers
    // Copied under the lock, so the caller can walk the result while pages go on registering.
    std::vector<WindowSet> sets = m_windowSets;
    LeaveCriticalSection(&m_lock);
    return sets;
}

} // namespace PageTest
