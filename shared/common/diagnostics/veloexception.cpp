/*
 * Builds the library's exception object from many kinds of error and renders it as text. The
 * factories settle an HRESULT and a description, and the COM-related ones share AnalyzeCOMError,
 * which may also take texts from the thread's error object. FromCurrentException is the way in
 * from a catch block: it rethrows the active exception, converts it by type and adds the caller's
 * location if no source is set. WithArgs fills the description template into a separate message,
 * which the text getters prefer once it is not empty.
 */
#include "diagnostics/veloexception.h"

#include "diagnostics/emergencymemoryreserve.h"
#include "diagnostics/errorinfo.h"
#include "diagnostics/errortext.h"
#include "diagnostics/mfcexceptiontext.h"
#include "diagnostics/veloraise.h"
#include "text/resourcestring.h"
#include "text/textconversion.h"
#include "text/velotext.h"

#include <afxmemoryexception.h>
#include <atlexception.h>

#include <boost/system/system_error.hpp>
#include <comdef.h>
#include <wrl/client.h>

#include <new>

#include "adopt.h"

namespace Velotra
{

// The id becomes the low 16 bits of a failure code with facility 0x43, squeezed into the range
// 0x200 to 0xFFFF, while 0 stays 0. So 0x300 gives 0x80430300, 5 and negative ids give 0x80430200,
// and 70000 gives 0x8043FFFF. Ids up to 0x200 therefore share one code, but the result is always
// negative and passes the test in Throw.
HRESULT CVeloException::HResultFromResourceId(int id) noexcept
{
    unsigned code;
    if (id == 0)
        code = 0;
    else if (id >= 0xFFFF)
        code = 0xFFFF;
    else if (id <= 0x200)
        code = 0x200;
    else
        code = static_cast<unsigned>(id);
    return static_cast<HRESULT>(0x80430000u | code);
}

namespace
{

std::wstring CrLfToLf(std::wstring text)
{
    for (size_t p = text.find(L"\r\n"); p != std::wstring::npos; p = text.find(L"\r\n", p + 1))
        text.erase(p, 1);
    return text;
}

// Keeps the thread's last error across building a location.
class LastErrorKeeper
{
public:
    LastErrorKeeper() noexcept
        : m_error(GetLastError())
    {
    }
    ~LastErrorKeeper() { SetLastError(m_error); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    DWORD m_error;
};

} // namespace

CVeloException::CVeloException(HRESULT hr, std::wstring description)
    : m_hr(hr)
    , m_description(std::move(description))
{
}

CVeloException::~CVeloException()
{
    // Runs for each copy that dies, so one error can call the hook several times. An exception
    // leaving a destructor would end the process, so it is swallowed.
    try
    {
        if (OnExceptionDestroyed)
            OnExceptionDestroyed(*this);
    }
    catch (...)
    {
    }
}

CVeloException CVeloException::FromText(TextOrId text)
{
    return CVeloException(VELO_E_FAIL, text.ToString());
}

CVeloException CVeloException::InternalError(TextOrId messageTemplate)
{
    return CVeloException(VELO_E_INTERNAL, messageTemplate.ToString());
}

CVeloException CVeloException::FromResourceId(int id)
{
    const HRESULT hr = HResultFromResourceId(id);
    return CVeloException(hr, Text::LoadStringResource(static_cast<UINT>(id), Text::StringSearchMode::AllModules));
}

CVeloException CVeloException::FromHResult(HRESULT hr)
{
    CVeloException result(hr, std::wstring());
    result.AnalyzeCOMError(hr, nullptr);
    return result;
}

CVeloException CVeloException::FromComError(const _com_error& error)
{
    CVeloException result(0, std::wstring());
    // ErrorInfo() returns a pointer with its own reference, which AnalyzeCOMError adopts and
    // releases.
    result.AnalyzeCOMError(error.Error(), error.ErrorInfo());
    return result;
}

CVeloException CVeloException::FromSystemError(const boost::system::system_error& error)
{
    // The what() text is set beforehand, and for positive codes above 1 it stays, because
    // AnalyzeCOMError looks up a system text only when the description is empty.
    CVeloException result(0, Text::FromCodePage(error.what(), CP_THREAD_ACP));
    result.AnalyzeCOMError(static_cast<HRESULT>(error.code().value()), nullptr);
    return result;
}

CVeloException CVeloException::FromStdException(const std::exception& error)
{
    return CVeloException(VELO_E_FAIL, Text::FromCodePage(error.what(), CP_THREAD_ACP));
}

CVeloException CVeloException::FromMfcException(CException* error)
{
    std::wstring text = GetMfcExceptionText(error);
    if (text.empty())
        text = L"Unexpected AFX::CException object caught.";
    return CVeloException(VELO_E_FAIL, std::move(text));
}

CVeloException& CVeloException::SetSource(TextOrId source)
{
    // The first non-empty source wins, so a handler further out cannot replace the place where the
    // error was first recorded.
    if (m_source.empty())
    {
        m_source = source.ToString();
        m_hasSource = true;
    }
    return *this;
}

CVeloException& CVeloException::WithArgs(TextOrId arg1)
{
    const std::wstring args[] = {arg1.ToString()};
    return WithArgList(args, 1);
}

CVeloException& CVeloException::WithArgs(TextOrId arg1, TextOrId arg2)
{
    const std::wstring args[] = {arg1.ToString(), arg2.ToString()};
    return WithArgList(args, 2);
}

CVeloException& CVeloException::WithArgs(TextOrId arg1, TextOrId arg2, TextOrId arg3)
{
    const std::wstring args[] = {arg1.ToString(), arg2.ToString(), arg3.ToString()};
    return WithArgList(args, 3);
}

// Takes one to three arguments; the default branch reads args[2], so any other count must be 3.
// The description stays unchanged as the template, and a second call formats from it afresh.
CVeloException& CVeloException::WithArgList(const std::wstring* args, size_t count)
{
    std::wstring message;
    switch (count)
    {
    case 1:
        message = Text::FormatMessageString(m_description, args[0]);
        break;
    case 2:
        message = Text::FormatMessageString(m_description, args[0], args[1]);
        break;
    default:
        message = Text::FormatMessageString(m_description, args[0], args[1], args[2]);
        break;
    }
    std::wstring arguments;
    for (size_t i = 0; i < count; ++i)
        arguments += Text::FormatString(L"\nArg%d: '%s'", static_cast<int>(i + 1), args[i]);
    m_message = CrLfToLf(std::move(message));
    m_arguments = std::move(arguments);
    return *this;
}

void CVeloException::Throw() const
{
    // Codes of 0 and above do not describe a failure, for example after FromHResult(S_FALSE),
    // which keeps the 1. A general error with this method's location is thrown in their place.
    if (m_hr < 0)
        throw CVeloException(*this);
    CVeloException replacement =
        FromText(L"An API call failed but returned success (S_OK, S_FALSE, ERROR_SUCCESS) or did not "
                 L"call SetLastError or SetErrorInfo to clarify the problem cause.");
    replacement.SetSource(FormatLocation(VELO_HERE));
    throw replacement;
}

const char* CVeloException::what() const noexcept
{
    try
    {
        // The text is kept in the object so that the returned pointer outlives the call; it holds
        // until the next what() or the object's end.
        m_whatText = Text::ToUtf8(GetFullText());
    }
    catch (...)
    {
        m_whatText.clear();
    }
    return m_whatText.c_str();
}

std::wstring CVeloException::GetDescription(bool withDetails) const
{
    const std::wstring& message = m_message.empty() ? m_description : m_message;
    const std::wstring& arguments = m_message.empty() ? std::wstring() : m_arguments;
    // Without a source the details are left out altogether, the HRESULT line included.
    if (withDetails && !m_source.empty())
    {
        const std::wstring details = Text::FormatString(L"\n\n%s%s", m_source, arguments);
        return Text::FormatString(L"%s\n\n%s%s", message, FormatHRESULT(m_hr), details);
    }
    return message;
}

std::wstring CVeloException::GetFullText() const
{
    const std::wstring& message = m_message.empty() ? m_description : m_message;
    // With a named empty string the conditional below yields a reference and does not copy
    // m_arguments.
    const std::wstring noArguments;
    const std::wstring& arguments = m_message.empty() ? noArguments : m_arguments;
    // The flag and the text are separate: a source set to an empty text still brings the HRESULT
    // line, but no source line.
    if (!m_hasSource)
        return message;
    const std::wstring source = m_source.empty() ? std::wstring() : Text::FormatString(L"\n%s", m_source);
    return Text::FormatString(L"%s\n%s%s%s", message, FormatHRESULT(m_hr), source, arguments);
}

void CVeloException::AnalyzeCOMError(HRESULT hr, IErrorInfo* pErrorInfo)
{
    // The caller's reference is ours from here on, on every path.
    Microsoft::WRL::ComPtr<IErrorInfo> errorInfo = Adopt(pErrorInfo);
    // S_OK and S_FALSE carry no error, so the fields stay as the caller set them.
    if (static_cast<ULONG>(hr) <= 1)
        return;
    // A positive value is taken as a Win32 code and keeps its low 16 bits: 5 becomes 0x80070005.
    m_hr = hr < 0 ? hr : static_cast<HRESULT>((static_cast<ULONG>(hr) & 0xFFFF) | 0x80070000u);
    if (hr < 0 && hr != CO_E_NOTINITIALIZED)
    {
        // GetErrorInfo also clears the thread's error object, so its texts can be fetched this way
        // only once.
        if (!errorInfo)
            GetErrorInfo(0, errorInfo.ReleaseAndGetAddressOf());
        const DWORD helpContext = Exception::HelpContextFromErrorInfo(errorInfo.Get());
        // An object whose help context is neither 0 nor this HRESULT is treated as belonging to
        // another error, and its texts are ignored. Without an object the readers give 0 and empty
        // texts, so the fallback below applies.
        if (helpContext == 0 || helpContext == static_cast<DWORD>(m_hr))
        {
            m_description = Exception::DescriptionFromErrorInfo(errorInfo.Get());
            m_source = Exception::SourceFromErrorInfo(errorInfo.Get());
        }
    }
    if (m_description.empty())
        m_description = GetErrorText(static_cast<DWORD>(m_hr));
    m_hasSource = !m_source.empty();
}

std::wstring CVeloException::FormatLocation(const char* function, const char* file, int line)
{
    LastErrorKeeper keepLastError;
    return Text::FormatString(L"Function: '%s()'   \nFile: '%s'   \nLine: %d",
                              Text::FromCodePage(function, CP_THREAD_ACP), Text::FromCodePage(file, CP_THREAD_ACP),
                              line);
}

std::wstring CVeloException::FormatLocation(const CodeLocation& where)
{
    // Needed besides the keeper in the other overload, because building the function name runs
    // before that one exists.
    LastErrorKeeper keepLastError;
    return FormatLocation(where.Function().c_str(), where.file, where.line);
}

void CVeloException::SetOutOfMemory(const wchar_t* description)
{
    m_description = description;
    m_hr = E_OUTOFMEMORY;
}

// The conversion proper; may itself fail while building texts.
CVeloException CVeloException::ConvertCurrentException(const char* function, const char* file, int line)
{
    CVeloException working = FromHResult(0);
    try
    {
        // Rethrows the exception being handled, so this must run inside a catch block; with no
        // active exception the process would terminate. Derived types have to stand before their
        // bases: CMemoryException before CException, and bad_alloc and system_error before
        // std::exception.
        throw;
    }
    catch (const std::bad_alloc&)
    {
        // The reserve is freed before the description is assigned, so that the texts built from
        // here on have memory to use.
        EmergencyMemoryReserve::Instance().Release();
        working.SetOutOfMemory(L"Out of memory - bad_alloc(STD)");
    }
    catch (CMemoryException* error)
    {
        if (error != nullptr)
            error->Delete();
        working.SetOutOfMemory(L"Out of memory - CMemoryException(MFC)");
    }
    catch (const CAtlException& error)
    {
        if (error.m_hr == E_OUTOFMEMORY)
            working.SetOutOfMemory(L"Out of memory - AtlException");
        else
            working = CVeloException::FromHResult(error.m_hr);
    }
    catch (const boost::system::system_error& error)
    {
        if (error.code().value() == 12)
            working.SetOutOfMemory(L"Out of memory - Boost");
        else
            working = CVeloException::FromSystemError(error);
    }
    catch (const CVeloException& error)
    {
        // Returned as it is, so the original source stays and no location is added. The next two
        // handlers also return past the location step.
        return error;
    }
    catch (HRESULT hr)
    {
        return CVeloException::FromHResult(hr);
    }
    catch (const _com_error& error)
    {
        return CVeloException::FromComError(error);
    }
    catch (const wchar_t* text)
    {
        working = CVeloException::FromText(text);
    }
    catch (int id)
    {
        working = CVeloException::FromResourceId(id);
    }
    catch (const std::exception& error)
    {
        working = CVeloException::FromStdException(error);
    }
    catch (CException* error)
    {
        // The text has to be taken before Delete releases the exception object.
        working = CVeloException::FromMfcException(error);
        if (error != nullptr)
            error->Delete();
    }
    catch (...)
    {
        working = CVeloException::FromText(L"An exception of an unknown type was caught.");
    }
    if (!working.HasSource())
        working.SetSource(FormatLocation(function, file, line));
    return working;
}

CVeloException CVeloException::FromCurrentException(const char* function, const char* file, int line) noexcept
{
    try
    {
        return ConvertCurrentException(function, file, line);
    }
    catch (const CVeloException& error)
    {
        // Building the conversion's texts failed: that failure is the result.
        try
        {
            // Copying the exception can fail too; control then falls through to the last return.
            return error;
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
    }
    // An empty string needs no heap memory, so this result can still be built when memory has run
    // out.
    return CVeloException(E_OUTOFMEMORY, std::wstring());
}

CVeloException CVeloException::FromCurrentException(const CodeLocation& where) noexcept
{
    std::string function;
    try
    {
        // A failure here only costs the function name. Its handler has ended before the conversion
        // starts, so the rethrow there again finds the caller's exception.
        function = where.Function();
    }
    catch (...)
    {
    }
    return FromCurrentException(function.c_str(), where.file, where.line);
}

} // namespace Velotra
