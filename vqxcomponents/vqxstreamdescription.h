#pragma once
// The stream description object: stores the values its operations set and
// answers them back, copies the whole content of another description, and
// carries the two extensions. Safe to use from several threads.

#include <windows.h>

#include <string>
#include <vector>

#include <critsec.h>
#include <unknown.h>
#include <vqxinterfaces.h>

class CVqxStreamDescription
    : public CUnknown
    , public IVqxStreamDescription
    , public IVqxDescriptionExtension1
    , public IVqxDescriptionExtension2
{
public:
    // A CUnknown starts with a reference count of zero, so whoever receives the new object must
    // add a reference before any Release.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CVqxStreamDescription(LPUNKNOWN pUnk);

    // Forwards the IUnknown methods inherited through all three interfaces to the owner, which is
    // the outer object under aggregation. The object's own interfaces are answered in
    // NonDelegatingQueryInterface.
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Longest entry list of the first extension.
    static constexpr ULONG MaxEntries = 1u << 20;

    // IVqxStreamDescription
    HRESULT STDMETHODCALLTYPE DescriptionOp1(double* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp2(double value) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp3(double* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp4(double value) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp5(double* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp6(double value) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp7(double* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp8(double value) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp9() override;
    HRESULT STDMETHODCALLTYPE DescriptionOp10(IVqxStreamDescription* pSource) override;
    // The caller owns the returned BSTR and frees it with SysFreeString.
    HRESULT STDMETHODCALLTYPE DescriptionOp11(BSTR* pText) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp12(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp13(GUID* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp14(REFGUID value) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp15(LONG* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp16(LONG value) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp17(LONG* pValue) override;
    HRESULT STDMETHODCALLTYPE DescriptionOp18(LONG value) override;

    // IVqxDescriptionExtension1
    HRESULT STDMETHODCALLTYPE Extension1Op1(double* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension1Op2(double value) override;
    HRESULT STDMETHODCALLTYPE Extension1Op3(LONG* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension1Op4(LONG value) override;
    HRESULT STDMETHODCALLTYPE Extension1Op5(ULONG* pCount) override;
    HRESULT STDMETHODCALLTYPE Extension1Op6(ULONG count) override;
    // The index is signed while the count is a ULONG, so negatives must be ruled out separately:
    // -1 converted to ULONG is 4294967295.
    HRESULT STDMETHODCALLTYPE Extension1Op7(LONG index, LONG* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension1Op8(LONG index, LONG value) override;
    HRESULT STDMETHODCALLTYPE Extension1Op9(BSTR* pText) override;
    HRESULT STDMETHODCALLTYPE Extension1Op10(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE Extension1Op11(double* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension1Op12(double value) override;
    HRESULT STDMETHODCALLTYPE Extension1Op13(GUID* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension1Op14(REFGUID value) override;
    HRESULT STDMETHODCALLTYPE Extension1Op15() override;
    HRESULT STDMETHODCALLTYPE Extension1Op16(ULONG_PTR* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension1Op17(ULONG_PTR value) override;

    // IVqxDescriptionExtension2
    HRESULT STDMETHODCALLTYPE Extension2Op1(double* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension2Op2(double value) override;
    HRESULT STDMETHODCALLTYPE Extension2Op3(LONG* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension2Op4(LONG value) override;
    HRESULT STDMETHODCALLTYPE Extension2Op5(ULONG* pFlags) override;
    HRESULT STDMETHODCALLTYPE Extension2Op6(ULONG_PTR* pValue) override;
    HRESULT STDMETHODCALLTYPE Extension2Op7(ULONG_PTR value) override;
    HRESULT STDMETHODCALLTYPE Extension2Op8(ULONG flags) override;
    HRESULT STDMETHODCALLTYPE Extension2Op9(ULONG parts, IVqxDescriptionExtension2* pSource) override;

private:
    struct Extension1
    {
        double value = 1.0;
        LONG integer = 0;
        // At MaxEntries this holds 1,048,576 LONGs of four bytes each, or 4 MB. Resizing can move
        // the storage, so a reference to an element is valid only while the lock keeps resizing
        // out.
        std::vector<LONG> entries;
        std::wstring text;
        double value2 = 1.0;
        GUID guid = GUID_NULL;
        ULONG_PTR pointer = 0;
    };
    struct Extension2
    {
        double value = 1.0;
        LONG integer = 0;
        ULONG flags = 0;
        ULONG_PTR pointer = 0;
    };
    // Grouping everything lets one assignment replace the whole state. The initializers also apply
    // to a temporary Content, so its doubles start at 1.0 rather than zero.
    struct Content
    {
        double values[4] = {1.0, 1.0, 1.0, 1.0};
        std::wstring text;
        GUID guid = GUID_NULL;
        LONG integers[2] = {0, 0};
        Extension1 extension1;
        Extension2 extension2;
    };

    template <typename T>
    HRESULT Get(const T& field, T* pValue);
    template <typename T>
    HRESULT Set(T& field, const T& value);
    // The part (the whole content, an extension) back to its defaults at once.
    template <typename T>
    HRESULT Reset(T& part);
    HRESULT GetText(const std::wstring& field, BSTR* pText);
    HRESULT SetText(std::wstring& field, LPCWSTR text);

    // Reads another description's whole content through its interfaces.
    static HRESULT ReadContent(IVqxStreamDescription* pSource, Content& content);
    // Being static, the readers cannot reach m_content without an object. Calls into the source
    // can thus finish before this object's lock is taken; holding it meanwhile could deadlock two
    // descriptions copying from each other.
    static HRESULT ReadExtension1(IVqxDescriptionExtension1* pSource, Extension1& extension);
    static HRESULT ReadExtension2(IVqxDescriptionExtension2* pSource, ULONG parts, Extension2& extension);

    // Guards m_content.
    CCritSec m_csContent;
    Content m_content;
};
