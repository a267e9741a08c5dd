#include "velodescriptionholder.h"

#include <wrl/client.h>

#include "adopt.h"

using Microsoft::WRL::ComPtr;

CVeloDescriptionHolder::~CVeloDescriptionHolder() = default;

HRESULT CVeloDescriptionHolder::CreateDescription()
{
    // Created for IVqxObject and used as IVqxStreamDescription, which starts with it.
    ComPtr<IVqxObject> object;
    const HRESULT hr = CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER, IID_IVqxObject,
                                        reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    m_pDescription = Velotra::Adopt(static_cast<IVqxStreamDescription*>(object.Detach()));
    return S_OK;
}

void CVeloDescriptionHolder::ReleaseDescription()
{
    m_pDescription.Reset();
}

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
    return m_pDescription.CopyTo(ppDescription);
}

HRESULT CVeloDescriptionHolder::QueryDescription(REFIID iid, IUnknown** ppInterface) const
{
    if (ppInterface == nullptr)
        return E_POINTER;
    *ppInterface = nullptr;
    if (m_pDescription == nullptr)
        return E_FAIL;
    return m_pDescription->QueryInterface(iid, reinterpret_cast<void**>(ppInterface));
}

HRESULT CVeloDescriptionHolder::TakeOverDescription(IVqxStreamDescription* other) const
{
    if (m_pDescription == nullptr)
        return E_FAIL;
    return m_pDescription->CopyFrom(other);
}

HRESULT CVeloDescriptionHolder::ApplyExtension1(ULONG_PTR argument) const
{
    if (m_pDescription == nullptr)
        return E_FAIL;
    ComPtr<IVqxDescriptionExtension1> extension;
    const HRESULT hr = m_pDescription->QueryInterface(IID_IVqxDescriptionExtension1,
                                                      reinterpret_cast<void**>(extension.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return extension->SetPointerSlot(argument);
}

HRESULT CVeloDescriptionHolder::ApplyExtension2(ULONG_PTR argument) const
{
    if (m_pDescription == nullptr)
        return E_FAIL;
    ComPtr<IVqxDescriptionExtension2> extension;
    const HRESULT hr = m_pDescription->QueryInterface(IID_IVqxDescriptionExtension2,
                                                      reinterpret_cast<void**>(extension.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return extension->SetPointerSlot(argument);
}

HRESULT CVeloDescriptionHolder::DescriptionOp1(double* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp1(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp2(double value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp2(value) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp3(double* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp3(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp4(double value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp4(value) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp5(double* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp5(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp6(double value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp6(value) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp7(double* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp7(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp8(double value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp8(value) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp9()
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp9() : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp10(IVqxStreamDescription* pSource)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp10(pSource) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp11(BSTR* pText)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp11(pText) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp12(LPCWSTR text)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp12(text) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp13(GUID* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp13(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp14(REFGUID value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp14(value) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp15(LONG* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp15(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp16(LONG value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp16(value) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp17(LONG* pValue)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp17(pValue) : E_FAIL;
}

HRESULT CVeloDescriptionHolder::DescriptionOp18(LONG value)
{
    return m_pDescription != nullptr ? m_pDescription->DescriptionOp18(value) : E_FAIL;
}
