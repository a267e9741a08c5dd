#pragma once
// Checks a pattern's conversions against the kinds of the arguments given.

#include "text/velotext.h"

#include <cstddef>
#include <string_view>

namespace Velotra::Text
{

enum class PatternCheck
{
    Ok,
    Rejected,          // malformed: the formatter gives an empty text
    ArgumentsMismatch, // too few arguments, or one of the wrong kind
};

// Printf-style, msvcrt's wide conventions. %n is rejected: it writes through
// an argument.
PatternCheck CheckPrintfPattern(std::wstring_view pattern, const FormatArg* args, std::size_t count);

// FormatMessage-style inserts %1..%99, default !s!.
PatternCheck CheckMessagePattern(std::wstring_view pattern, const FormatArg* args, std::size_t count);

} // namespace Velotra::Text
