#pragma once
// Helpers shared by the tests of the common library.

#include "diagnostics/veloexception.h"

#include <objbase.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace VqxTest
{

// The exception a call raises, or none.
inline std::optional<Velotra::CVeloException> Raised(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const Velotra::CVeloException& e)
    {
        return e;
    }
    return std::nullopt;
}

// Runs the call on a new thread: no COM apartment, no last error seen yet.
inline void OnNewThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

// COM on the calling thread for the life of the object.
class ComApartment
{
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED)
        : m_hr(CoInitializeEx(nullptr, model))
    {
    }
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_hr;
};

// The function line of a location text: "Function: 'NAME()'   ".
inline std::wstring FunctionLine(const std::wstring& name)
{
    return L"Function: '" + name + L"()'   ";
}

// The first line of a text.
inline std::wstring FirstLine(const std::wstring& text)
{
    return text.substr(0, text.find(L'\n'));
}

} // namespace VqxTest
