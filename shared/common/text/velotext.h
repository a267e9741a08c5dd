#pragma once
// Patterned texts: printf-style (the Microsoft wide conventions: %s and %c
// take wide arguments, %hs and %S narrow ones) and message-style
// (FormatMessage inserts %1..%99 with an optional !printf! format).
//
// The pattern is a text or, from 1 to 65535, a string resource id. Each
// argument's kind is fixed by its type at compile time; the pattern's
// conversions are checked against it before formatting, and too few or
// mistyped arguments raise the formatting error instead of reading memory
// that was never passed.

#include "text/textorid.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Velotra::Text
{

// One argument as the formatter reads it: a 64-bit slot and the conversion
// classes it may feed.
struct FormatArg
{
    enum Kind : unsigned
    {
        Integer = 1, // integers, enums, characters, handles, pointers
        Floating = 2,
        WideString = 4,
        NarrowString = 8,
    };
    unsigned kinds;
    std::uint64_t slot;
};

namespace Detail
{

template <class T>
FormatArg MakeFormatArg(const T& value)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, std::nullptr_t>)
        return {FormatArg::Integer | FormatArg::WideString | FormatArg::NarrowString, 0};
    else if constexpr (std::is_same_v<U, std::wstring>)
        return {FormatArg::WideString, reinterpret_cast<std::uintptr_t>(value.c_str())};
    else if constexpr (std::is_same_v<U, std::string>)
        return {FormatArg::NarrowString, reinterpret_cast<std::uintptr_t>(value.c_str())};
    else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, wchar_t>)
        return {FormatArg::Integer | FormatArg::WideString, reinterpret_cast<std::uintptr_t>(&value[0])};
    else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>)
        return {FormatArg::Integer | FormatArg::NarrowString, reinterpret_cast<std::uintptr_t>(&value[0])};
    else if constexpr (std::is_pointer_v<U> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, wchar_t>)
        return {FormatArg::Integer | FormatArg::WideString, reinterpret_cast<std::uintptr_t>(value)};
    else if constexpr (std::is_pointer_v<U> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char>)
        return {FormatArg::Integer | FormatArg::NarrowString, reinterpret_cast<std::uintptr_t>(value)};
    else if constexpr (std::is_pointer_v<U>)
        return {FormatArg::Integer, reinterpret_cast<std::uintptr_t>(value)};
    else if constexpr (std::is_enum_v<U>)
        return {FormatArg::Integer, static_cast<std::uint64_t>(static_cast<std::underlying_type_t<U>>(value))};
    else if constexpr (std::is_integral_v<U>)
        return {FormatArg::Integer, static_cast<std::uint64_t>(value)};
    else if constexpr (std::is_floating_point_v<U>)
    {
        const double d = static_cast<double>(value);
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof d);
        __builtin_memcpy(&bits, &d, sizeof d);
        return {FormatArg::Floating, bits};
    }
    else
        static_assert(!sizeof(U), "this type cannot be formatted");
}

std::wstring FormatArgumentList(bool messageStyle, TextOrId format, const FormatArg* args, std::size_t count);

} // namespace Detail

// Printf-style. A rejected pattern gives an empty text.
template <class... Args>
std::wstring FormatString(TextOrId format, const Args&... args)
{
    const FormatArg list[] = {Detail::MakeFormatArg(args)..., FormatArg{0, 0}};
    return Detail::FormatArgumentList(false, format, list, sizeof...(Args));
}

// Message-style (FormatMessageW). A rejected pattern gives an empty text.
template <class... Args>
std::wstring FormatMessageString(TextOrId format, const Args&... args)
{
    const FormatArg list[] = {Detail::MakeFormatArg(args)..., FormatArg{0, 0}};
    return Detail::FormatArgumentList(true, format, list, sizeof...(Args));
}

} // namespace Velotra::Text
