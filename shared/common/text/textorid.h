#pragma once
// A text given as a wide string or, after the resource-name convention, as a
// number below 65536 in its place (the null pointer counts as the number 0).

#include <windows.h>
#include <concepts>
#include <cstddef>
#include <string>

namespace Velotra
{

class TextOrId
{
public:
    TextOrId(const wchar_t* text) noexcept
        : m_text(IS_INTRESOURCE(text) ? nullptr : text)
        , m_number(IS_INTRESOURCE(text) ? static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(text)) : 0)
    {
    }
    TextOrId(const std::wstring& text) noexcept
        : m_text(text.c_str())
        , m_number(0)
    {
    }
    TextOrId(std::nullptr_t) noexcept
        : m_text(nullptr)
        , m_number(0)
    {
    }
    template <std::integral T>
    TextOrId(T number) noexcept
        : m_text(nullptr)
        , m_number(static_cast<unsigned>(number))
    {
    }

    bool IsNumber() const noexcept { return m_text == nullptr; }
    unsigned Number() const noexcept { return m_number; }
    // A number from 1 to 65535 names a string resource.
    bool IsResourceId() const noexcept { return IsNumber() && m_number >= 1 && m_number <= 0xFFFF; }
    // The text; nullptr for a number.
    const wchar_t* Text() const noexcept { return m_text; }

    // The text itself, or the number written as unsigned decimal.
    std::wstring ToString() const;

private:
    const wchar_t* m_text;
    unsigned m_number;
};

} // namespace Velotra
