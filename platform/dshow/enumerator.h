#pragma once
// What the kit's enumerators share (CEnumPins, CEnumMediaTypes): the COM
// identity of a standalone object with one interface, and the argument
// checks of Next. Interface is the enumerator interface (IEnumPins, ...).
//
// Locks: none; the count is interlocked.

#include <windows.h>
#include <unknwn.h>

template <class Interface>
class CEnumerator : public Interface
{
public:
    CEnumerator() = default;
    virtual ~CEnumerator() = default;
    CEnumerator(const CEnumerator&) = delete;
    CEnumerator& operator=(const CEnumerator&) = delete;

    // Interface and IUnknown only.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == __uuidof(Interface) || riid == IID_IUnknown)
        {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The creator holds the first reference; the last Release deletes.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG ref = InterlockedDecrement(&m_cRef);
        if (ref == 0)
            delete this;
        return static_cast<ULONG>(ref);
    }

protected:
    // Next's arguments: E_POINTER without the array; E_INVALIDARG for more
    // than one item without a count to report; else the count set to 0, S_OK.
    static HRESULT CheckNextArguments(const void* items, ULONG count, ULONG* pcFetched)
    {
        if (items == nullptr)
            return E_POINTER;
        // Without a count to report, only one item at a time can be asked for.
        if (pcFetched == nullptr && count != 1)
            return E_INVALIDARG;
        if (pcFetched != nullptr)
            *pcFetched = 0;
        return S_OK;
    }

private:
    LONG m_cRef = 1;
};
