#include "vqxstreamdescription.h"

#include <new>
#include <utility>

#include <wrl/client.h>

#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;
using Velotra::TextOf;
using Velotra::UniqueBstr;

// The nothrow new turns a failed allocation into a null return; phr is left untouched, as
// construction reports no error of its own.
CUnknown* WINAPI CVqxStreamDescription::CreateInstance(LPUNKNOWN pUnk, HRESULT* /*phr*/)
{
    return new (std::nothrow) CVqxStreamDescription(pUnk);
}

CVqxStreamDescription::CVqxStreamDescription(LPUNKNOWN pUnk)
    : CUnknown(L"Velotra stream description", pUnk)
{
}

HRESULT STDMETHODCALLTYPE CVqxStreamDescription::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Asking for IVqxObject yields the IVqxStreamDescription pointer, the same one DescriptionOp10
    // compares against to recognise a copy from itself.
    if (riid == IID_IVqxObject)
        return GetInterface(static_cast<IVqxStreamDescription*>(this), ppv);
    if (riid == IID_IVqxDescriptionExtension1)
        return GetInterface(static_cast<IVqxDescriptionExtension1*>(this), ppv);
    if (riid == IID_IVqxDescriptionExtension2)
        return GetInterface(static_cast<IVqxDescriptionExtension2*>(this), ppv);
    // The base class answers for IUnknown and refuses whatever else is not matched above.
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The field is passed by reference and read only after the lock is taken; a caller that passed a
// copy of the slot would have read it unguarded.
template <typename T>
HRESULT CVqxStreamDescription::Get(const T& field, T* pValue)
{
    if (pValue == nullptr)
        return E_POINTER;
    // Content lock: a value written by another thread is read whole.
    CAutoLock lock(&m_csContent);
    *pValue = field;
    return S_OK;
}

template <typename T>
HRESULT CVqxStreamDescription::Set(T& field, const T& value)
{
    // Content lock: the value is written whole.
    CAutoLock lock(&m_csContent);
    field = value;
    return S_OK;
}

template <typename T>
HRESULT CVqxStreamDescription::Reset(T& part)
{
    T fresh;
    // Content lock: every slot of the part changes at once.
    CAutoLock lock(&m_csContent);
    std::swap(part, fresh);
    return S_OK;
}

// The caller owns the returned BSTR and frees it with SysFreeString. The stored length is passed
// on, so the text is not cut at an embedded null character.
HRESULT CVqxStreamDescription::GetText(const std::wstring& field, BSTR* pText)
{
    if (pText == nullptr)
        return E_POINTER;
    // Content lock: the text is copied whole.
    CAutoLock lock(&m_csContent);
    *pText = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
    return *pText != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Null text is accepted. The slow and fallible part, building the copy, happens before the lock,
// and the swap cannot fail, so running out of memory leaves the old text in place. The lock is
// declared after the copy and thus released first, which means the old text is freed outside it.
HRESULT CVqxStreamDescription::SetText(std::wstring& field, LPCWSTR text)
{
    try
    {
        std::wstring copy = text != nullptr ? text : L"";
        // Content lock: the text is replaced whole.
        CAutoLock lock(&m_csContent);
        field.swap(copy);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Four double slots, the text, the GUID and two integer slots.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp1(double* pValue)
{
    return Get(m_content.values[0], pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp2(double value)
{
    return Set(m_content.values[0], value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp3(double* pValue)
{
    return Get(m_content.values[1], pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp4(double value)
{
    return Set(m_content.values[1], value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp5(double* pValue)
{
    return Get(m_content.values[2], pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp6(double value)
{
    return Set(m_content.values[2], value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp7(double* pValue)
{
    return Get(m_content.values[3], pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp8(double value)
{
    return Set(m_content.values[3], value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp11(BSTR* pText)
{
    return GetText(m_content.text, pText);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp12(LPCWSTR text)
{
    return SetText(m_content.text, text);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp13(GUID* pValue)
{
    return Get(m_content.guid, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp14(REFGUID value)
{
    return Set(m_content.guid, value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp15(LONG* pValue)
{
    return Get(m_content.integers[0], pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp16(LONG value)
{
    return Set(m_content.integers[0], value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp17(LONG* pValue)
{
    return Get(m_content.integers[1], pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp18(LONG value)
{
    return Set(m_content.integers[1], value);
}

HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp9()
{
    return Reset(m_content);
}

// Copies everything from another description, or changes nothing if any read fails. Copying from
// itself is a successful no-op.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::DescriptionOp10(IVqxStreamDescription* pSource)
{
    if (pSource == nullptr)
        return E_POINTER;
    if (pSource == static_cast<IVqxStreamDescription*>(this))
        return S_OK;
    try
    {
        // The source is read without this object's lock: it may be any implementation.
        Content content;
        // Holding no lock during these calls also means that two objects copying from each other
        // on two threads cannot each hold their own lock while waiting for the other's. The slots
        // are fetched by separate calls, so the source has to stay unchanged meanwhile if they
        // must belong together.
        const HRESULT hr = ReadContent(pSource, content);
        if (FAILED(hr))
            return hr;
        // Content lock: the copy replaces the whole content at once.
        CAutoLock lock(&m_csContent);
        std::swap(m_content, content);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Fills content through the source's getters, stopping at the first failure and returning its
// code. Content may then be partly filled, so the caller must discard it. Text and list
// allocations can throw bad_alloc, which DescriptionOp10 catches.
HRESULT CVqxStreamDescription::ReadContent(IVqxStreamDescription* pSource, Content& content)
{
    HRESULT hr = S_OK;
    // Stores each result in hr and yields whether it succeeded, so the || chain below stops with
    // hr holding the code of the call that failed.
    auto read = [&hr](HRESULT result) { return SUCCEEDED(hr = result); };
    UniqueBstr text;
    if (!read(pSource->DescriptionOp1(&content.values[0])) || !read(pSource->DescriptionOp3(&content.values[1])) ||
        !read(pSource->DescriptionOp5(&content.values[2])) || !read(pSource->DescriptionOp7(&content.values[3])) ||
        !read(pSource->DescriptionOp11(text.Put())) || !read(pSource->DescriptionOp13(&content.guid)) ||
        !read(pSource->DescriptionOp15(&content.integers[0])) || !read(pSource->DescriptionOp17(&content.integers[1])))
        return hr;
    content.text = TextOf(text);

    // A source without an extension passes on the extension's defaults.
    ComPtr<IVqxDescriptionExtension1> extension1;
    // A failed query is not an error and leaves the defaults that content was built with, but once
    // the extension is there, a failure while reading it fails the whole copy.
    if (SUCCEEDED(pSource->QueryInterface(IID_PPV_ARGS(&extension1))))
    {
        hr = ReadExtension1(extension1.Get(), content.extension1);
        if (FAILED(hr))
            return hr;
    }
    ComPtr<IVqxDescriptionExtension2> extension2;
    if (SUCCEEDED(pSource->QueryInterface(IID_PPV_ARGS(&extension2))))
        return ReadExtension2(extension2.Get(), VQX_EXTENSION2_ALL, content.extension2);
    return S_OK;
}

// Follows the same rules as ReadContent: stop at the first failure, leave a partly filled result,
// and let bad_alloc pass to the caller.
HRESULT CVqxStreamDescription::ReadExtension1(IVqxDescriptionExtension1* pSource, Extension1& extension)
{
    HRESULT hr = S_OK;
    auto read = [&hr](HRESULT result) { return SUCCEEDED(hr = result); };
    ULONG count = 0;
    if (!read(pSource->Extension1Op1(&extension.value)) || !read(pSource->Extension1Op3(&extension.integer)) ||
        !read(pSource->Extension1Op5(&count)))
        return hr;
    // The count comes from an object that may be of another class, so it is limited before it sets
    // the size of an allocation.
    if (count > MaxEntries)
        return E_INVALIDARG;
    extension.entries.resize(count);
    // Length and entries are separate calls. If a source of this class shrinks its list in
    // between, Extension1Op7 rejects the index and the copy fails with the target unchanged.
    for (ULONG i = 0; i < count; ++i)
    {
        if (!read(pSource->Extension1Op7(static_cast<LONG>(i), &extension.entries[i])))
            return hr;
    }
    UniqueBstr text;
    if (!read(pSource->Extension1Op9(text.Put())))
        return hr;
    extension.text = TextOf(text);
    if (!read(pSource->Extension1Op11(&extension.value2)) || !read(pSource->Extension1Op13(&extension.guid)) ||
        !read(pSource->Extension1Op16(&extension.pointer)))
        return hr;
    return S_OK;
}

// Calls only the getters whose bits are set in parts and leaves the other members of extension
// alone. With no known bit set it makes no call and returns S_OK.
HRESULT CVqxStreamDescription::ReadExtension2(IVqxDescriptionExtension2* pSource, ULONG parts, Extension2& extension)
{
    HRESULT hr = S_OK;
    if ((parts & VQX_EXTENSION2_DOUBLE) != 0 && FAILED(hr = pSource->Extension2Op1(&extension.value)))
        return hr;
    if ((parts & VQX_EXTENSION2_INTEGER) != 0 && FAILED(hr = pSource->Extension2Op3(&extension.integer)))
        return hr;
    if ((parts & VQX_EXTENSION2_FLAGS) != 0 && FAILED(hr = pSource->Extension2Op5(&extension.flags)))
        return hr;
    if ((parts & VQX_EXTENSION2_POINTER) != 0 && FAILED(hr = pSource->Extension2Op6(&extension.pointer)))
        return hr;
    return S_OK;
}

// First extension: slots, an entry list, a text, a GUID and a pointer-sized value.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op1(double* pValue)
{
    return Get(m_content.extension1.value, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op2(double value)
{
    return Set(m_content.extension1.value, value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op3(LONG* pValue)
{
    return Get(m_content.extension1.integer, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op4(LONG value)
{
    return Set(m_content.extension1.integer, value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op9(BSTR* pText)
{
    return GetText(m_content.extension1.text, pText);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op10(LPCWSTR text)
{
    return SetText(m_content.extension1.text, text);
}
// A second double slot, separate from the one behind Extension1Op1 and Extension1Op2.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op11(double* pValue)
{
    return Get(m_content.extension1.value2, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op12(double value)
{
    return Set(m_content.extension1.value2, value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op13(GUID* pValue)
{
    return Get(m_content.extension1.guid, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op14(REFGUID value)
{
    return Set(m_content.extension1.guid, value);
}
// Stored and copied as a plain number; nothing here dereferences it or manages the lifetime of
// what it might refer to.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op16(ULONG_PTR* pValue)
{
    return Get(m_content.extension1.pointer, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op17(ULONG_PTR value)
{
    return Set(m_content.extension1.pointer, value);
}

HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op5(ULONG* pCount)
{
    if (pCount == nullptr)
        return E_POINTER;
    // Content lock: the list's length.
    CAutoLock lock(&m_csContent);
    *pCount = static_cast<ULONG>(m_content.extension1.entries.size());
    return S_OK;
}

// Sets the list's length. Growing adds zeros and shrinking drops the tail: {5, 6, 7} becomes {5,
// 6, 7, 0, 0} for a count of 5 and {5, 6} for a count of 2. If memory runs out the list stays as
// it was.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op6(ULONG count)
{
    if (count > MaxEntries)
        return E_INVALIDARG;
    try
    {
        // Content lock: the list changes length.
        CAutoLock lock(&m_csContent);
        m_content.extension1.entries.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Reading does not extend the list as Extension1Op8 does; an index at or past the end is refused
// and *pValue is left untouched.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op7(LONG index, LONG* pValue)
{
    if (pValue == nullptr)
        return E_POINTER;
    // Content lock: the entry is read against the list's current length.
    CAutoLock lock(&m_csContent);
    const auto& entries = m_content.extension1.entries;
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return E_INVALIDARG;
    *pValue = entries[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op8(LONG index, LONG value)
{
    // The index is limited before the list can grow. The highest one accepted, MaxEntries - 1,
    // gives exactly MaxEntries entries, the same limit that Extension1Op6 and ReadExtension1 keep.
    if (index < 0 || static_cast<ULONG>(index) >= MaxEntries)
        return E_INVALIDARG;
    try
    {
        // Content lock: the list may grow to hold the entry.
        CAutoLock lock(&m_csContent);
        auto& entries = m_content.extension1.entries;
        // Writing past the end fills the gap with zeros: with 2 entries, index 4 makes the length
        // 5 and leaves entries 2 and 3 at zero.
        if (static_cast<size_t>(index) >= entries.size())
            entries.resize(static_cast<size_t>(index) + 1);
        entries[static_cast<size_t>(index)] = value;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension1Op15()
{
    return Reset(m_content.extension1);
}

// Second extension: slots, flags, a pointer-sized value and a partial copy.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op1(double* pValue)
{
    return Get(m_content.extension2.value, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op2(double value)
{
    return Set(m_content.extension2.value, value);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op3(LONG* pValue)
{
    return Get(m_content.extension2.integer, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op4(LONG value)
{
    return Set(m_content.extension2.integer, value);
}
// The numbering stops alternating here: the setter for these flags is Extension2Op8, while Op6 and
// Op7 read and write the pointer-sized value.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op5(ULONG* pFlags)
{
    return Get(m_content.extension2.flags, pFlags);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op6(ULONG_PTR* pValue)
{
    return Get(m_content.extension2.pointer, pValue);
}
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op7(ULONG_PTR value)
{
    return Set(m_content.extension2.pointer, value);
}
// Replaces the whole flag word; bits that are to survive must be included by the caller.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op8(ULONG flags)
{
    return Set(m_content.extension2.flags, flags);
}

// Copies just the parts selected by the VQX_EXTENSION2_* bits. A failed read returns before
// anything here has changed.
HRESULT STDMETHODCALLTYPE CVqxStreamDescription::Extension2Op9(ULONG parts, IVqxDescriptionExtension2* pSource)
{
    if (pSource == nullptr)
        return E_POINTER;
    // Read first, without this object's lock: the source may be this object.
    Extension2 read;
    const HRESULT hr = ReadExtension2(pSource, parts, read);
    if (FAILED(hr))
        return hr;
    // Content lock: the selected parts change together.
    CAutoLock lock(&m_csContent);
    // Members are merged one by one, not swapped as in the full copy, because the unselected ones
    // in read hold only defaults and would overwrite this object's values.
    Extension2& own = m_content.extension2;
    if ((parts & VQX_EXTENSION2_DOUBLE) != 0)
        own.value = read.value;
    if ((parts & VQX_EXTENSION2_INTEGER) != 0)
        own.integer = read.integer;
    if ((parts & VQX_EXTENSION2_FLAGS) != 0)
        own.flags = read.flags;
    if ((parts & VQX_EXTENSION2_POINTER) != 0)
        own.pointer = read.pointer;
    return S_OK;
}
