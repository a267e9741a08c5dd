/*
 * Holds at most one stream description and passes calls on to it. The description is created
 * through COM or handed in from outside, and it stays until it is replaced, released or the holder
 * is destroyed. While there is none, every call that needs one returns E_FAIL. No lock is taken
 * and forwarded calls use the plain pointer, so the owner must not replace or release the
 * description while a call is running.
 */
#include "velodescriptionholder.h"

#include <wrl/client.h>

#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{
// The description's own answer to op(args), or E_FAIL without a description.
template <typename Op, typename... Args>
HRESULT Forward(IVqxStreamDescription* description, Op op, Args... args)
{
    // The description's result is returned unchanged, so a caller cannot tell its E_FAIL from that
    // of an empty holder.
    return description != nullptr ? (description->*op)(args...) : E_FAIL;
}

// The pointer-sized slot of the description's extension set to argument.
template <class Extension>
HRESULT SetExtensionPointer(IVqxStreamDescription* description, ULONG_PTR argument)
{
    if (description == nullptr)
        return E_FAIL;
    ComPtr<Extension> extension;
    // The interface id comes from the type of the pointer, so the template argument alone decides
    // which extension is asked for. The extra reference ends with this function.
    const HRESULT hr = description->QueryInterface(IID_PPV_ARGS(&extension));
    if (FAILED(hr))
        return hr;
    return extension->SetPointerSlot(argument);
}
} // namespace

CVeloDescriptionHolder::~CVeloDescriptionHolder() = default;

HRESULT CVeloDescriptionHolder::CreateDescription()
{
    // Created for IVqxObject and used as IVqxStreamDescription, which starts with it.
    ComPtr<IVqxObject> object;
    // Needs COM initialised on the calling thread. On failure a description held earlier stays in
    // place, because the member is assigned only after success.
    const HRESULT hr = CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER, IID_IVqxObject,
                                        reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    // Detach hands over the reference from the creation without releasing it; Adopt has to take
    // over that one and not add another.
    m_pDescription = Velotra::Adopt(static_cast<IVqxStreamDescription*>(object.Detach()));
    return S_OK;
}

void CVeloDescriptionHolder::ReleaseDescription()
{
    m_pDescription.Reset();
}

// The caller keeps its own reference. Null empties the holder, and passing the description already
// held works because of the order below.
void CVeloDescriptionHolder::ReplaceDescription(IVqxStreamDescription* description)
{
    // The new one is referenced before the old one goes.
    m_pDescription = ComPtr<IVqxStreamDescription>(description);
}

HRESULT CVeloDescriptionHolder::CopyDescription(IVqxStreamDescription** ppDescription) const
{
    if (ppDescription == nullptr)
        return E_POINTER;
    *ppDescription = nullptr;
    if (m_pDescription == nullptr)
        return E_FAIL;
    // Copies the pointer, not the contents: the caller gets a further reference to the same object
    // and must release it.
    return m_pDescription.CopyTo(ppDescription);
}

HRESULT CVeloDescriptionHolder::QueryDescription(REFIID iid, IUnknown** ppInterface) const
{
    if (ppInterface == nullptr)
        return E_POINTER;
    *ppInterface = nullptr;
    if (m_pDescription == nullptr)
        return E_FAIL;
    // An interface the description lacks gives the failure of its QueryInterface; a result that is
    // found carries a reference for the caller to release.
    return m_pDescription->QueryInterface(iid, reinterpret_cast<void**>(ppInterface));
}

HRESULT CVeloDescriptionHolder::TakeOverDescription(IVqxStreamDescription* other) const
{
    if (m_pDescription == nullptr)
        return E_FAIL;
    // The held object stays the same, so pointers given out by CopyDescription still refer to it,
    // unlike after ReplaceDescription. A null argument is passed on unchecked.
    return m_pDescription->CopyFrom(other);
}

// const covers only the holder's pointer; the description behind it does change.
HRESULT CVeloDescriptionHolder::ApplyExtension1(ULONG_PTR argument) const
{
    return SetExtensionPointer<IVqxDescriptionExtension1>(m_pDescription.Get(), argument);
}

HRESULT CVeloDescriptionHolder::ApplyExtension2(ULONG_PTR argument) const
{
    return SetExtensionPointer<IVqxDescriptionExtension2>(m_pDescription.Get(), argument);
}

// As in the operations that follow, arguments go on unchecked, and with an empty holder an output
// argument is left untouched, not cleared.
HRESULT CVeloDescriptionHolder::DescriptionOp1(double* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp1, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp2(double value)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp2, value);
}

HRESULT CVeloDescriptionHolder::DescriptionOp3(double* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp3, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp4(double value)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp4, value);
}

HRESULT CVeloDescriptionHolder::DescriptionOp5(double* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp5, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp6(double value)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp6, value);
}

HRESULT CVeloDescriptionHolder::DescriptionOp7(double* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp7, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp8(double value)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp8, value);
}

HRESULT CVeloDescriptionHolder::DescriptionOp9()
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp9);
}

HRESULT CVeloDescriptionHolder::DescriptionOp10(IVqxStreamDescription* pSource)
{
    // The source is only lent for the call; no reference is added here.
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp10, pSource);
}

HRESULT CVeloDescriptionHolder::DescriptionOp11(BSTR* pText)
{
    // On E_FAIL from an empty holder the string pointer keeps its old value, so a caller that
    // frees it regardless must set it to null first.
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp11, pText);
}

HRESULT CVeloDescriptionHolder::DescriptionOp12(LPCWSTR text)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp12, text);
}

HRESULT CVeloDescriptionHolder::DescriptionOp13(GUID* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp13, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp14(REFGUID value)
{
    // Forward takes its arguments by value, so the description sees a copy of the GUID that lives
    // only until the call returns.
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp14, value);
}

HRESULT CVeloDescriptionHolder::DescriptionOp15(LONG* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp15, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp16(LONG value)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp16, value);
}

HRESULT CVeloDescriptionHolder::DescriptionOp17(LONG* pValue)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp17, pValue);
}

HRESULT CVeloDescriptionHolder::DescriptionOp18(LONG value)
{
    return Forward(m_pDescription.Get(), &IVqxStreamDescription::DescriptionOp18, value);
}
