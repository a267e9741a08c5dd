#pragma once
// The stream description a framework pin holds (an input pin: the upstream
// output's; an output pin: its own object), with the eighteen operations
// forwarded unchanged to it. No lock: an input pin replaces its description
// only while the filter is stopped; an output pin keeps one object for its
// life and only the object's content changes.

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include "vqxinterfaces.h"

class CVeloDescriptionHolder
{
public:
    CVeloDescriptionHolder() = default;
    CVeloDescriptionHolder(const CVeloDescriptionHolder&) = delete;
    CVeloDescriptionHolder& operator=(const CVeloDescriptionHolder&) = delete;
    virtual ~CVeloDescriptionHolder();

    // Each gives the description's result, or E_FAIL without a description.
    virtual HRESULT DescriptionOp1(double* pValue);
    virtual HRESULT DescriptionOp2(double value);
    virtual HRESULT DescriptionOp3(double* pValue);
    virtual HRESULT DescriptionOp4(double value);
    virtual HRESULT DescriptionOp5(double* pValue);
    virtual HRESULT DescriptionOp6(double value);
    virtual HRESULT DescriptionOp7(double* pValue);
    virtual HRESULT DescriptionOp8(double value);
    virtual HRESULT DescriptionOp9();
    virtual HRESULT DescriptionOp10(IVqxStreamDescription* pSource);
    virtual HRESULT DescriptionOp11(BSTR* pText);
    virtual HRESULT DescriptionOp12(LPCWSTR text);
    virtual HRESULT DescriptionOp13(GUID* pValue);
    virtual HRESULT DescriptionOp14(REFGUID value);
    virtual HRESULT DescriptionOp15(LONG* pValue);
    virtual HRESULT DescriptionOp16(LONG value);
    virtual HRESULT DescriptionOp17(LONG* pValue);
    virtual HRESULT DescriptionOp18(LONG value);
    // The same operations by name (GetScale1, SetText, ...), as the interface gives them.
    VQX_STREAM_DESCRIPTION_FACES

    IVqxStreamDescription* Description() const { return m_pDescription.Get(); }
    bool HasDescription() const { return m_pDescription != nullptr; }

protected:
    // A new description object of the framework's component.
    HRESULT CreateDescription();
    void ReleaseDescription();
    // Holds description (may be NULL) in place of the current one.
    void ReplaceDescription(IVqxStreamDescription* description);
    // The held description with one more reference; E_FAIL without one.
    HRESULT CopyDescription(IVqxStreamDescription** ppDescription) const;
    // An interface of the held description into ppInterface; E_FAIL without one.
    HRESULT QueryDescription(REFIID iid, IUnknown** ppInterface) const;
    // The held object takes over other's content.
    HRESULT TakeOverDescription(IVqxStreamDescription* other) const;
    HRESULT ApplyExtension1(ULONG_PTR argument) const;
    HRESULT ApplyExtension2(ULONG_PTR argument) const;

    Microsoft::WRL::ComPtr<IVqxStreamDescription> m_pDescription;
};
