/*
 * Publishes a COM error object for the calling thread and reads the help context, description and
 * source back from such an object. The two text readers share one helper that takes the getter as
 * a member pointer, and each passes its own location for a failure to be raised at. Publishing
 * fills the creation interface first, then queries it for IErrorInfo and hands that to the thread.
 */
#include "diagnostics/errorinfo.h"

#include "diagnostics/veloraise.h"
#include "system/com.h"

#include <comdef.h>
#include <wrl/client.h>

#include "uniqueresource.h"

namespace Velotra::Exception
{

namespace
{

// Reads one text field of the object; a failed call raises located at `where`.
std::wstring ReadText(const CodeLocation& where, IErrorInfo* pErrorInfo,
                      HRESULT (STDMETHODCALLTYPE IErrorInfo::*read)(BSTR*))
{
    if (pErrorInfo == nullptr)
        return std::wstring();
    UniqueBstr text;
    const HRESULT hr = (pErrorInfo->*read)(text.Put());
    std::wstring result = TextOf(text);
    if (FAILED(hr))
        Raise::HResult(where, hr);
    return result;
}

} // namespace

void SetErrorInfoDescription(const std::wstring& description, TextOrId source, DWORD helpContext)
{
    // Clearing returns before the COM check below, so that check applies only when there is a text
    // to publish.
    if (description.empty())
    {
        SetErrorInfo(0, nullptr);
        return;
    }
    VELO_CHECK_EXPLAIN(COM::IsInitialized(), description);

    Microsoft::WRL::ComPtr<ICreateErrorInfo> spICreateErrorInfo;
    VELO_THROW_IF_FAILED(CreateErrorInfo(spICreateErrorInfo.GetAddressOf()));
    const std::wstring sourceText = source.ToString();
    VELO_THROW_IF_FAILED(spICreateErrorInfo->SetDescription(const_cast<LPOLESTR>(description.c_str())));
    VELO_THROW_IF_FAILED(spICreateErrorInfo->SetSource(const_cast<LPOLESTR>(sourceText.c_str())));
    VELO_THROW_IF_FAILED(spICreateErrorInfo->SetHelpContext(helpContext));

    Microsoft::WRL::ComPtr<IErrorInfo> spIErrorInfo;
    const HRESULT hr = spICreateErrorInfo.As(&spIErrorInfo);
    // E_NOINTERFACE leaves the pointer null and is reported by the pointer check below; other
    // failures are raised here with their own code.
    if (FAILED(hr) && hr != E_NOINTERFACE)
        _com_issue_error(hr);
    VELO_CHECK_POINTER(spIErrorInfo);
    VELO_THROW_IF_FAILED(SetErrorInfo(0, spIErrorInfo.Get()));
}

DWORD HelpContextFromErrorInfo(IErrorInfo* pErrorInfo)
{
    if (pErrorInfo == nullptr)
        return 0;
    DWORD helpContext = 0;
    VELO_THROW_IF_FAILED(pErrorInfo->GetHelpContext(&helpContext));
    return helpContext;
}

std::wstring DescriptionFromErrorInfo(IErrorInfo* pErrorInfo)
{
    return ReadText(VELO_HERE, pErrorInfo, &IErrorInfo::GetDescription);
}

std::wstring SourceFromErrorInfo(IErrorInfo* pErrorInfo)
{
    return ReadText(VELO_HERE, pErrorInfo, &IErrorInfo::GetSource);
}

} // namespace Velotra::Exception
