#pragma once
// One owner per Windows resource that is freed by a single call, in the
// manner of WIL's unique_* family: the resource goes with its owner, moves
// with it and is freed exactly once, on every path. COM interfaces have
// ComPtr (and Adopt) instead.

#include <windows.h>
#include <oleauto.h>
#include <propidl.h>

#include <string>
#include <utility>

namespace Velotra
{
// Owns a value of type T that Free releases; T{} is the empty value.
template <typename T, void (*Free)(T)>
class UniqueResource
{
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept
        : m_value(value)
    {
    }
    ~UniqueResource() { Reset(); }
    UniqueResource(UniqueResource&& other) noexcept
        : m_value(other.Detach())
    {
    }
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    T Get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != T{}; }

    // Frees what is held and holds value instead.
    void Reset(T value = T{}) noexcept
    {
        const T previous = std::exchange(m_value, value);
        if (previous != T{})
            Free(previous);
    }
    // Gives the value up without freeing it.
    T Detach() noexcept { return std::exchange(m_value, T{}); }
    // For an out parameter: frees what is held and hands out the empty slot.
    T* Put() noexcept
    {
        Reset();
        return &m_value;
    }

private:
    T m_value{};
};

namespace Ownership
{
inline void CloseHandle(HANDLE handle)
{
    ::CloseHandle(handle);
}
inline void FreeBstr(BSTR text)
{
    ::SysFreeString(text);
}
inline void UnloadLibrary(HMODULE module)
{
    ::FreeLibrary(module);
}
template <typename P>
void FreeTaskMemory(P* block)
{
    ::CoTaskMemFree(block);
}
} // namespace Ownership

// A handle whose empty value is NULL: events, threads, processes, mutexes
// (not CreateFile's, which fails with INVALID_HANDLE_VALUE).
using UniqueHandle = UniqueResource<HANDLE, &Ownership::CloseHandle>;
// A string from SysAllocString and the calls that hand out a BSTR.
using UniqueBstr = UniqueResource<BSTR, &Ownership::FreeBstr>;
// A library from LoadLibrary(Ex).
using UniqueModule = UniqueResource<HMODULE, &Ownership::UnloadLibrary>;

// A block from CoTaskMemAlloc that a call handed out (an endpoint id, a
// format block).
template <typename P>
using UniqueTaskMemory = UniqueResource<P*, &Ownership::FreeTaskMemory<P>>;

// A PROPVARIANT that a property store filled, cleared once.
class UniquePropVariant
{
public:
    UniquePropVariant() noexcept { PropVariantInit(&m_value); }
    ~UniquePropVariant() { PropVariantClear(&m_value); }
    UniquePropVariant(const UniquePropVariant&) = delete;
    UniquePropVariant& operator=(const UniquePropVariant&) = delete;
    PROPVARIANT* Put() noexcept
    {
        PropVariantClear(&m_value);
        return &m_value;
    }
    const PROPVARIANT& Get() const noexcept { return m_value; }

private:
    PROPVARIANT m_value;
};

// The text of a held BSTR (embedded NULs kept); empty when none is held.
inline std::wstring TextOf(const UniqueBstr& text)
{
    return text ? std::wstring(text.Get(), SysStringLen(text.Get())) : std::wstring();
}
} // namespace Velotra
