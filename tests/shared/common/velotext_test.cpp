// Printf-style and message-style formatting, the argument checks and the
// runtime's invalid-parameter handler.
#include "commontestsupport.h"

#include "text/velotext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using Velotra::Text::FormatMessageString;
using Velotra::Text::FormatString;

namespace
{

// The value is not 0, so a formatted 3 can only come from the enumerator itself.
enum class Colour
{
    Red = 3
};

// The call is kept as a function and runs inside the checking loop, so a result that differs is
// reported under the name of its case.
struct FormatCase
{
    const char* name;
    std::function<std::wstring()> format;
    std::wstring expected;
};

// Arguments are read with the width of their format: the handle keeps only its low 32 bits, and
// 4000000000 as %d is 4000000000 - 4294967296 = -294967296. In these wide patterns %s means wide
// text and %S narrow text. A pattern that is itself invalid gives an empty string and raises
// nothing.
TEST(FormatString, FollowsTheMicrosoftWideConventions)
{
    const std::wstring wide = L"wide object";
    const std::string narrow = "narrow object";
    const FormatCase cases[] = {
        {"decimal", [] { return FormatString(L"%d", 38021); }, L"38021"},
        {"hex of an int", [] { return FormatString(L"%08X", 0x1F); }, L"0000001F"},
        {"hex of a handle", [] { return FormatString(L"%08X", reinterpret_cast<HMODULE>(0x7FF612345678)); },
         L"12345678"},
        {"unsigned as %d", [] { return FormatString(L"%d", 4000000000u); }, L"-294967296"},
        {"enum", [] { return FormatString(L"%u", Colour::Red); }, L"3"},
        {"64-bit", [] { return FormatString(L"%I64d", -(1LL << 40)); }, L"-1099511627776"},
        {"%s is wide", [] { return FormatString(L"[%s]", L"wide"); }, L"[wide]"},
        {"%ls is wide", [] { return FormatString(L"[%ls]", L"wide"); }, L"[wide]"},
        {"%hs is narrow", [] { return FormatString(L"[%hs]", "narrow"); }, L"[narrow]"},
        {"%S is narrow", [] { return FormatString(L"[%S]", "narrow"); }, L"[narrow]"},
        {"string objects", [&] { return FormatString(L"%s/%hs", wide, narrow); }, L"wide object/narrow object"},
        {"wide character", [] { return FormatString(L"%c%c", L'o', L'k'); }, L"ok"},
        {"floating", [] { return FormatString(L"%.2f", 3.14159); }, L"3.14"},
        {"star width", [] { return FormatString(L"[%*d]", 4, 7); }, L"[   7]"},
        {"percent", [] { return FormatString(L"100%%"); }, L"100%"},
        {"null string", [] { return FormatString(L"%s", static_cast<const wchar_t*>(nullptr)); }, L"(null)"},
        {"string id", [] { return FormatString(1000, 7, L"x"); }, L"Pattern 7 and x"},
        {"empty pattern reads nothing", [] { return FormatString(L""); }, L""},
        {"null pattern reads nothing", [] { return FormatString(nullptr); }, L""},
        {"rejected %n",
         [] {
             // The variable only provides a valid pointer for %n. The pattern is refused as a
             // whole, so even the "ab" before it is missing from the result.
             int n = 0;
             return FormatString(L"ab%n", &n);
         },
         L""},
        {"rejected unknown type", [] { return FormatString(L"%y", 1); }, L""},
        {"rejected trailing %", [] { return FormatString(L"50%"); }, L""},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.expected, c.format()) << c.name;
}

// Inserts are chosen by number, so %2 can appear twice. %0 ends the message, which drops " cut".
// With a star, the numbered argument is the width and the next one the text: 6 and "Bill" give two
// blanks and the name. An insert format without its closing exclamation mark gives an empty
// string.
TEST(FormatMessageString, InsertsTheArguments)
{
    const FormatCase cases[] = {
        {"text insert", [] { return FormatMessageString(L"Resource string %1 not found", L"7"); },
         L"Resource string 7 not found"},
        {"reordered", [] { return FormatMessageString(L"%2 %1 %2", L"a", L"b"); }, L"b a b"},
        {"printf insert", [] { return FormatMessageString(L"%1!08X!", 0x1F); }, L"0000001F"},
        {"escapes", [] { return FormatMessageString(L"100%% %1%0 cut", L"x"); }, L"100% x"},
        {"string id", [] { return FormatMessageString(1001, L"a", L"b"); }, L"Insert a and b"},
        {"null pattern", [] { return FormatMessageString(nullptr, L"a"); }, L""},
        {"rejected open format", [] { return FormatMessageString(L"%1!d", 1); }, L""},
        {"star width before the insert", [] { return FormatMessageString(L"[%1!*s!]", 6, L"Bill"); }, L"[  Bill]"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.expected, c.format()) << c.name;
}

// These patterns are valid but their arguments are missing or of the wrong kind, and that raises
// an error, unlike the invalid patterns above, which give an empty string. A star needs an
// argument of its own, so %*d with one argument is short by one.
TEST(FormatString, TooFewOrMistypedArgumentsRaiseTheFormattingError)
{
    struct Case
    {
        const char* name;
        std::function<void()> format;
        std::wstring kind;
        std::wstring pattern;
    } cases[] = {
        {"%s without argument", [] { FormatString(L"a %s"); }, L"printf format", L"a %s"},
        {"integer for %s", [] { FormatString(L"%s", 5); }, L"printf format", L"%s"},
        {"narrow for %s", [] { FormatString(L"%s", "narrow"); }, L"printf format", L"%s"},
        {"wide for %hs", [] { FormatString(L"%hs", L"wide"); }, L"printf format", L"%hs"},
        {"floating for %d", [] { FormatString(L"%d", 2.0); }, L"printf format", L"%d"},
        {"integer for %f", [] { FormatString(L"%f", 2); }, L"printf format", L"%f"},
        {"second missing", [] { FormatString(L"%d %d", 1); }, L"printf format", L"%d %d"},
        {"star missing", [] { FormatString(L"%*d", 1); }, L"printf format", L"%*d"},
        {"id pattern", [] { FormatString(1000, 7); }, L"printf format", L"Pattern %d and %s"},
        {"%3 of two", [] { FormatMessageString(L"%1 %2 %3", L"a", L"b"); }, L"FormatMessage", L"%1 %2 %3"},
        {"integer for default insert", [] { FormatMessageString(L"%1", 5); }, L"FormatMessage", L"%1"},
        {"text for a star width", [] { FormatMessageString(L"%1!*s!", L"Bill", 6); }, L"FormatMessage", L"%1!*s!"},
    };
    for (const auto& c : cases)
    {
        const auto e = VqxTest::Raised(c.format);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(VELO_E_INTERNAL, e->GetHResult()) << c.name;
        // The message quotes the pattern text, not the way it was passed: the case with id 1000
        // expects the loaded string "Pattern %d and %s".
        EXPECT_EQ(L"Insufficient number of arguments or incorrect\nargument types for the " + c.kind +
                      L" string:\n\n   '" + c.pattern + L"'",
                  e->GetDescription(false))
            << c.name;
        // Both kinds of formatting are expected to report the same function as their location.
        EXPECT_EQ(VqxTest::FunctionLine(L"`anonymous-namespace'::FormatStringV"), VqxTest::FirstLine(e->GetSource()))
            << c.name;
        // Kind and pattern must also be kept as separate arguments; the leading line break ties
        // the match to the start of a line.
        EXPECT_NE(std::wstring::npos, e->GetFullText().find(L"\nArg1: '" + c.kind + L"'\nArg2: '" + c.pattern + L"'"))
            << c.name;
    }
}

// Does nothing, so a rejected call returns to its caller; its address is what the test below
// recognises.
void __cdecl TestHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {}

TEST(FormatString, PutsTheInvalidParameterHandlerBack)
{
    const _invalid_parameter_handler before = _set_invalid_parameter_handler(TestHandler);
    // These three calls end in different ways, by success, by a refused pattern and by an
    // exception, and the handler must be back after each of them.
    FormatString(L"%d", 1);
    FormatString(L"%y", 1);
    (void)VqxTest::Raised([] { FormatString(L"%s"); });
    std::vector<std::thread> threads;
    // The handler belongs to the whole process, so calls that overlap could save and restore each
    // other's handler. Eight threads with 200 calls each give such a mix-up 1600 chances to show.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                EXPECT_EQ(L"7 x", FormatString(L"%d %s", 7, L"x"));
        });
    // All threads must have finished before the check, since a running call may still have the
    // handler exchanged.
    for (std::thread& thread : threads)
        thread.join();
    // Setting a handler returns the one it replaces, so this single call checks that TestHandler
    // is in place and restores the handler found at the start.
    EXPECT_EQ(&TestHandler, _set_invalid_parameter_handler(before));
}

} // namespace
