#pragma once
// Velotra::CVeloException: the one exception type of the library. It carries
// an HRESULT, a description (for checks a message template with %1-style
// inserts), the inserted arguments and the location where it was raised.
//
// Raise through the macros of diagnostics/veloraise.h; convert at COM
// boundaries through the helpers of diagnostics/comerror.h.

#include "diagnostics/codelocation.h"
#include "text/textorid.h"

#include <windows.h>
#include <exception>
#include <functional>
#include <string>

struct IErrorInfo;
class _com_error; // NOLINT(bugprone-reserved-identifier): the compiler support library's class, by its name
class CException;
namespace boost::system
{
class system_error;
}

// Facility 67 (0x43) is the library's own.
#define VELO_E_FAIL _HRESULT_TYPEDEF_(0x80430000L)
#define VELO_E_INTERNAL _HRESULT_TYPEDEF_(0x80434343L)

namespace Velotra
{

class CVeloException : public std::exception
{
public:
    // Construction kinds.
    // Text: VELO_E_FAIL with the text (a number below 65536 as decimal).
    static CVeloException FromText(TextOrId text);
    // VELO_E_INTERNAL with a message template.
    static CVeloException InternalError(TextOrId messageTemplate);
    // The string resource with that id; the code is derived from the id.
    static CVeloException FromResourceId(int id);
    // 0x8043xxxx with the id kept between 512 and 65535 (0 stays 0).
    static HRESULT HResultFromResourceId(int id) noexcept;
    // An HRESULT, or a Win32 error code in its place, analysed with the
    // thread's COM error object.
    static CVeloException FromHResult(HRESULT hr);
    static CVeloException FromComError(const _com_error& error);
    static CVeloException FromSystemError(const boost::system::system_error& error);
    static CVeloException FromStdException(const std::exception& error);
    static CVeloException FromMfcException(CException* error);

    CVeloException(const CVeloException&) = default;
    CVeloException& operator=(const CVeloException&) = default;
    ~CVeloException() override;

    // Stores the source unless one is already set.
    CVeloException& SetSource(TextOrId source);
    // Inserts the arguments into the description's template.
    CVeloException& WithArgs(TextOrId arg1);
    CVeloException& WithArgs(TextOrId arg1, TextOrId arg2);
    CVeloException& WithArgs(TextOrId arg1, TextOrId arg2, TextOrId arg3);

    // Throws a copy; an object whose code is not a failure is replaced by a
    // VELO_E_FAIL that says so, located here.
    [[noreturn]] void Throw() const;

    // The full text as UTF-8; valid until the next call or destruction.
    const char* what() const noexcept override;

    // The message, with details the HRESULT line, location and arguments.
    std::wstring GetDescription(bool withDetails) const;
    // Message, HRESULT line, location and arguments.
    std::wstring GetFullText() const;

    // Fills the object from a code and a COM error object (nullptr: the
    // thread's). Takes over one reference of pErrorInfo.
    void AnalyzeCOMError(HRESULT hr, IErrorInfo* pErrorInfo);

    HRESULT GetHResult() const noexcept { return m_hr; }
    bool HasSource() const noexcept { return m_hasSource; }
    const std::wstring& GetSource() const noexcept { return m_source; }

    // "Function: '%s()'   \nFile: '%s'   \nLine: %d"; keeps the thread's last error.
    static std::wstring FormatLocation(const char* function, const char* file, int line);
    static std::wstring FormatLocation(const CodeLocation& where);

    // Converts the exception being handled; call only inside a handler.
    static CVeloException FromCurrentException(const char* function, const char* file, int line) noexcept;
    static CVeloException FromCurrentException(const CodeLocation& where) noexcept;

private:
    CVeloException(HRESULT hr, std::wstring description);
    CVeloException& WithArgList(const std::wstring* args, size_t count);
    static CVeloException ConvertCurrentException(const char* function, const char* file, int line);
    void SetOutOfMemory(const wchar_t* description);

    HRESULT m_hr;
    bool m_hasSource = false;
    std::wstring m_description;
    std::wstring m_message;
    std::wstring m_source;
    std::wstring m_arguments;
    mutable std::string m_whatText;
};

// Called with every exception object being destroyed; does nothing by default.
extern std::function<void(CVeloException&)> OnExceptionDestroyed;

} // namespace Velotra
