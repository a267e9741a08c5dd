/*
 * Checks whether a format pattern suits a list of typed arguments, without formatting anything.
 * Two syntaxes are covered: printf conversions, which consume arguments from left to right, and
 * message inserts such as %1, which name their argument by number and may carry a printf
 * conversion between exclamation marks. Both use one conversion parser, which reports the argument
 * kind and the number of '*' counts to be read; these are then compared with the arguments at the
 * matching positions. Malformed syntax gives Rejected, a missing or unsuitable argument
 * ArgumentsMismatch.
 */
#include "text/formatpattern.h"

namespace Velotra::Text
{

namespace
{

struct Conversion
{
    bool valid = false;
    unsigned needs = 0; // FormatArg kind the conversion reads; 0 for "%%"
    int stars = 0;      // '*' widths and precisions, each read as an integer first
    size_t end = 0;     // position after the conversion
};

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Skips a width or precision: digits, or a '*' that reads an argument.
size_t SkipCount(std::wstring_view s, size_t i, Conversion& c)
{
    if (i < s.size() && s[i] == L'*')
    {
        ++c.stars;
        return i + 1;
    }
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

// Parses the conversion that starts after a '%' at pos.
// NOLINTNEXTLINE(readability-function-size): the conversion's grammar in the order it is written
Conversion ParseConversion(std::wstring_view s, size_t pos)
{
    Conversion c;
    size_t i = pos;
    // Reading past the end yields a null character, so a pattern cut off after '%' falls through
    // to the default case and stays invalid.
    auto at = [&](size_t k) { return k < s.size() ? s[k] : L'\0'; };
    if (at(i) == L'%')
    {
        c.valid = true;
        c.end = i + 1;
        return c;
    }
    while (at(i) == L'-' || at(i) == L'+' || at(i) == L' ' || at(i) == L'#' || at(i) == L'0')
        ++i;
    i = SkipCount(s, i, c);
    if (at(i) == L'.')
        i = SkipCount(s, i + 1, c);

    // The size only decides between narrow and wide strings below; integer and floating
    // conversions need the same kind whatever the prefix.
    enum class Size
    {
        None,
        Short,
        Long,
        Wide,
        Int64
    } size = Size::None;
    switch (at(i))
    {
    case L'h':
        size = Size::Short;
        ++i;
        break;
    case L'l':
        size = Size::Long;
        ++i;
        if (at(i) == L'l')
        {
            size = Size::Int64;
            ++i;
        }
        break;
    case L'w':
        size = Size::Wide;
        ++i;
        break;
    case L'L':
        size = Size::Int64;
        ++i;
        break;
    case L'I':
        ++i;
        if ((at(i) == L'6' && at(i + 1) == L'4') || (at(i) == L'3' && at(i + 1) == L'2'))
            i += 2;
        size = Size::Int64;
        break;
    default:
        break;
    }

    const wchar_t type = at(i);
    switch (type)
    {
    case L'd':
    case L'i':
    case L'o':
    case L'u':
    case L'x':
    case L'X':
    case L'c':
    case L'C':
    case L'p':
        c.needs = FormatArg::Integer;
        break;
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
        c.needs = FormatArg::Floating;
        break;
    case L's':
        // A plain s is wide and h makes it narrow; S is the reverse, narrow unless l or w precedes
        // it.
        c.needs = size == Size::Short ? FormatArg::NarrowString : FormatArg::WideString;
        break;
    case L'S':
        c.needs = size == Size::Long || size == Size::Wide ? FormatArg::WideString : FormatArg::NarrowString;
        break;
    default: // %n, %Z, unknown or missing type
        // valid is still false and end still 0, so a caller must test valid before it uses end.
        return c;
    }
    c.valid = true;
    c.end = i + 1;
    return c;
}

bool Fits(const FormatArg* args, size_t count, size_t index, unsigned needs)
{
    // kinds is a bit mask, so one argument can satisfy several conversions. The index is tested
    // first, which keeps args from being read past count.
    return index < count && (args[index].kinds & needs) != 0;
}

} // namespace

PatternCheck CheckPrintfPattern(std::wstring_view pattern, const FormatArg* args, size_t count)
{
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != L'%')
            continue;
        const Conversion c = ParseConversion(pattern, i + 1);
        if (!c.valid)
            return PatternCheck::Rejected;
        if (c.needs != 0)
        {
            // For "%*.*f" stars is 2: arguments 0 and 1 must be integers and argument 2 floating.
            for (int star = 0; star < c.stars; ++star)
                if (!Fits(args, count, next++, FormatArg::Integer))
                    return PatternCheck::ArgumentsMismatch;
            if (!Fits(args, count, next++, c.needs))
                return PatternCheck::ArgumentsMismatch;
        }
        // The loop adds 1, so scanning resumes right after the conversion: in "%%d" end is 2, i
        // becomes 1 and the d is read next as plain text.
        i = c.end - 1;
    }
    // Arguments left over after the last conversion are not an error.
    return PatternCheck::Ok;
}

PatternCheck CheckMessagePattern(std::wstring_view pattern, const FormatArg* args, size_t count)
{
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != L'%' || i + 1 >= pattern.size())
            continue;
        const wchar_t c = pattern[i + 1];
        if (c == L'0')
            return PatternCheck::Ok; // ends the message
        if (c < L'1' || c > L'9')
        {
            ++i; // an escape such as %% or %n
            continue;
        }
        size_t insert = c - L'0';
        i += 2;
        // An insert number has at most two digits: "%12" gives 1 * 10 + 2 = 12, and in "%123" the
        // 3 is plain text.
        if (i < pattern.size() && IsDigit(pattern[i]))
            insert = insert * 10 + (pattern[i++] - L'0');
        unsigned needs = FormatArg::WideString;
        int stars = 0;
        if (i < pattern.size() && pattern[i] == L'!')
        {
            const size_t close = pattern.find(L'!', i + 1);
            if (close == std::wstring_view::npos)
                return PatternCheck::Rejected;
            const std::wstring_view conversion = pattern.substr(i + 1, close - i - 1);
            const Conversion conv = ParseConversion(conversion, 0);
            // The conversion must fill the text between the marks: "d" ends at 1 of 1 and passes,
            // "dx" ends at 1 of 2 and is rejected. A "%" there reads no argument and is rejected
            // too.
            if (!conv.valid || conv.needs == 0 || conv.end != conversion.size())
                return PatternCheck::Rejected;
            needs = conv.needs;
            stars = conv.stars;
            i = close + 1;
        }
        // Inserts are numbered from 1; each '*' reads an integer from the
        // insert itself and the ones after it, the value comes after those.
        for (int star = 0; star < stars; ++star)
            if (!Fits(args, count, insert - 1 + star, FormatArg::Integer))
                return PatternCheck::ArgumentsMismatch;
        // For "%2!*d!" insert is 2 and stars is 1: index 1 holds the width and index 2 the value.
        if (!Fits(args, count, insert - 1 + stars, needs))
            return PatternCheck::ArgumentsMismatch;
        // i already stands behind the insert; stepping back offsets the loop's increment, so an
        // insert that follows directly, as in "%1%2", is not skipped.
        --i;
    }
    return PatternCheck::Ok;
}

} // namespace Velotra::Text
