#pragma once
// The raise macros. Each builds a CVeloException, attaches the location of
// the site (qualified function name, file, line) and throws it.
//
//   VELO_THROW(text_or_id)              message: a text, or a string resource id
//   VELO_THROW_ARGS(template, a1[, a2[, a3]])  message with inserts %1..%3
//   VELO_CHECK(cond)                    internal error when cond is false
//   VELO_CHECK_EXPLAIN(cond, text)      the same with an explanation
//   VELO_CHECK_POINTER(p)               internal error when p is null
//   VELO_THROW_IF_FAILED(hr)            the HRESULT when it is a failure
//   VELO_THROW_WIN32()                  the thread's last Win32 error
//   VELO_CHECK_WIN32(cond)              the thread's last Win32 error when cond is false
//   VELO_RAISE(exception)               a built exception, located here
//   VELO_HERE                           the location of the site, for the helpers
//                                       of diagnostics/comerror.h

#include "diagnostics/codelocation.h"
#include "diagnostics/veloexception.h"
#include "text/textorid.h"

#include <windows.h>

#define VELO_HERE (::Velotra::CodeLocation{__PRETTY_FUNCTION__, __FILE__, __LINE__})

#define VELO_THROW(text_or_id) ::Velotra::Raise::Message(VELO_HERE, (text_or_id))

#define VELO_THROW_ARGS(message_template, ...) ::Velotra::Raise::MessageArgs(VELO_HERE, (message_template), __VA_ARGS__)

#define VELO_CHECK(cond)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
            ::Velotra::Raise::ConditionFalse(VELO_HERE, L"" #cond);                                                    \
    } while (0)

#define VELO_CHECK_EXPLAIN(cond, explanation)                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
            ::Velotra::Raise::ConditionFalse(VELO_HERE, L"" #cond, (explanation));                                     \
    } while (0)

#define VELO_CHECK_POINTER(p)                                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if ((p) == nullptr)                                                                                            \
            ::Velotra::Raise::NullPointer(VELO_HERE, L"" #p);                                                          \
    } while (0)

#define VELO_THROW_IF_FAILED(hr)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        const HRESULT velo_hr_ = (hr);                                                                                 \
        if (FAILED(velo_hr_))                                                                                          \
            ::Velotra::Raise::HResult(VELO_HERE, velo_hr_);                                                            \
    } while (0)

#define VELO_THROW_WIN32() ::Velotra::Raise::Win32(VELO_HERE)

#define VELO_CHECK_WIN32(cond)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
            ::Velotra::Raise::Win32(VELO_HERE);                                                                        \
    } while (0)

#define VELO_RAISE(exception) ::Velotra::Raise::Located(VELO_HERE, (exception))

namespace Velotra::Raise
{

[[noreturn]] void Message(const CodeLocation& where, TextOrId textOrId);
[[noreturn]] void MessageArgs(const CodeLocation& where, TextOrId messageTemplate, TextOrId arg1);
[[noreturn]] void MessageArgs(const CodeLocation& where, TextOrId messageTemplate, TextOrId arg1, TextOrId arg2);
[[noreturn]] void MessageArgs(const CodeLocation& where, TextOrId messageTemplate, TextOrId arg1, TextOrId arg2,
                              TextOrId arg3);
[[noreturn]] void ConditionFalse(const CodeLocation& where, const wchar_t* condition);
[[noreturn]] void ConditionFalse(const CodeLocation& where, const wchar_t* condition, TextOrId explanation);
[[noreturn]] void NullPointer(const CodeLocation& where, const wchar_t* expression);
[[noreturn]] void HResult(const CodeLocation& where, HRESULT hr);
// Reads the thread's last error first, before anything can reset it.
[[noreturn]] void Win32(const CodeLocation& where);
[[noreturn]] void Located(const CodeLocation& where, CVeloException exception);

} // namespace Velotra::Raise
