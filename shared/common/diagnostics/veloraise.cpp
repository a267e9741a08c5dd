/*
 * Raises the exceptions behind the VELO_ macros. A CVeloException is built from a text, a resource
 * id or an error code, or taken ready-made by Located; it then gets the site's location, has its
 * arguments inserted and leaves through CVeloException::Throw, so control does not return to the
 * site. Functions with nothing to insert share LocateAndThrow, while the others chain the same
 * steps themselves.
 */
#include "diagnostics/veloraise.h"

#include "diagnostics/threadlasterror.h"

namespace Velotra::Raise
{

namespace
{

// A number picks a string resource, as 38021 does for DynamicLibrary::Open; a text is used as it
// stands. Either can be a template, since WithArgs inserts later.
CVeloException MessageKind(TextOrId textOrId)
{
    if (textOrId.IsNumber())
        return CVeloException::FromResourceId(static_cast<int>(textOrId.Number()));
    return CVeloException::FromText(textOrId);
}

[[noreturn]] void LocateAndThrow(const CodeLocation& where, CVeloException& exception)
{
    // SetSource keeps a source that is already set, so an exception located earlier does not lose
    // its first site.
    exception.SetSource(CVeloException::FormatLocation(where));
    exception.Throw();
}

} // namespace

void Message(const CodeLocation& where, TextOrId textOrId)
{
    CVeloException exception = MessageKind(textOrId);
    LocateAndThrow(where, exception);
}

void MessageArgs(const CodeLocation& where, TextOrId messageTemplate, TextOrId arg1)
{
    CVeloException exception = MessageKind(messageTemplate);
    exception.SetSource(CVeloException::FormatLocation(where)).WithArgs(arg1).Throw();
}

void MessageArgs(const CodeLocation& where, TextOrId messageTemplate, TextOrId arg1, TextOrId arg2)
{
    CVeloException exception = MessageKind(messageTemplate);
    exception.SetSource(CVeloException::FormatLocation(where)).WithArgs(arg1, arg2).Throw();
}

void MessageArgs(const CodeLocation& where, TextOrId messageTemplate, TextOrId arg1, TextOrId arg2, TextOrId arg3)
{
    CVeloException exception = MessageKind(messageTemplate);
    exception.SetSource(CVeloException::FormatLocation(where)).WithArgs(arg1, arg2, arg3).Throw();
}

void ConditionFalse(const CodeLocation& where, const wchar_t* condition)
{
    CVeloException::InternalError(L"This condition is false:\n\n   '%1'")
        .SetSource(CVeloException::FormatLocation(where))
        .WithArgs(condition)
        .Throw();
}

void ConditionFalse(const CodeLocation& where, const wchar_t* condition, TextOrId explanation)
{
    CVeloException::InternalError(L"This condition is false:\n\n   '%1'\n\nExplanation: %2")
        .SetSource(CVeloException::FormatLocation(where))
        .WithArgs(condition, explanation)
        .Throw();
}

void NullPointer(const CodeLocation& where, const wchar_t* expression)
{
    CVeloException::InternalError(L"This pointer is NULL:\n\n   '%1'")
        .SetSource(CVeloException::FormatLocation(where))
        .WithArgs(expression)
        .Throw();
}

void HResult(const CodeLocation& where, HRESULT hr)
{
    CVeloException exception = CVeloException::FromHResult(hr);
    LocateAndThrow(where, exception);
}

void Win32(const CodeLocation& where)
{
    const DWORD error = GetThreadLastError();
    // FromHResult accepts a Win32 code in place of an HRESULT, so error 5 is passed as 5, without
    // HRESULT_FROM_WIN32.
    CVeloException exception = CVeloException::FromHResult(static_cast<HRESULT>(error));
    LocateAndThrow(where, exception);
}

void Located(const CodeLocation& where, CVeloException exception)
{
    // The exception came by value, so locating it leaves the caller's object unchanged.
    LocateAndThrow(where, exception);
}

} // namespace Velotra::Raise
