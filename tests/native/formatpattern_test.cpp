// A randomised run of the pattern checks that guard the formatters: random
// printf and FormatMessage patterns against random argument lists, each
// pattern and list in a buffer of exactly its size, so that a read past
// either is a sanitizer report.
#include "text/formatpattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace
{

using Velotra::Text::FormatArg;
using Velotra::Text::PatternCheck;

using Check = PatternCheck (*)(std::wstring_view, const FormatArg*, std::size_t);

// Mostly the characters that mean something in a conversion or an insert.
std::wstring RandomPattern(std::mt19937& random)
{
    static const std::wstring alphabet = L"%%%%%%!!0123456789.*-+ #hlwLI6432dsScCxXuifeEgGpnZa%%%1122 q\n";
    std::wstring pattern(random() % 24, L' ');
    for (wchar_t& c : pattern)
        c = alphabet[random() % alphabet.size()];
    return pattern;
}

FormatArg RandomArg(std::mt19937& random)
{
    static const unsigned kinds[] = {
        FormatArg::Integer,
        FormatArg::Floating,
        FormatArg::WideString,
        FormatArg::NarrowString,
        FormatArg::Integer | FormatArg::WideString,
        FormatArg::Integer | FormatArg::NarrowString,
        FormatArg::Integer | FormatArg::WideString | FormatArg::NarrowString,
    };
    return {kinds[random() % std::size(kinds)], random()};
}

TEST(FormatPattern, RandomPatternsAndArgumentsAreCheckedWithinTheirBuffers)
{
    std::mt19937 random(4101);
    int outcomes[2][3] = {};
    for (int round = 0; round < 200000; ++round)
    {
        const std::wstring text = RandomPattern(random);
        const std::unique_ptr<wchar_t[]> pattern(new wchar_t[text.size()]); // no terminator behind it
        std::copy(text.begin(), text.end(), pattern.get());
        const std::wstring_view view(pattern.get(), text.size());

        const std::size_t count = random() % 6;
        const std::unique_ptr<FormatArg[]> args(new FormatArg[count + 1]);
        for (std::size_t i = 0; i <= count; ++i)
            args[i] = RandomArg(random);

        const bool messageStyle = random() % 2 != 0;
        const Check check = messageStyle ? &Velotra::Text::CheckMessagePattern : &Velotra::Text::CheckPrintfPattern;
        const PatternCheck result = check(view, args.get(), count);
        ASSERT_TRUE(result == PatternCheck::Ok || result == PatternCheck::Rejected ||
                    result == PatternCheck::ArgumentsMismatch);
        ++outcomes[messageStyle][static_cast<int>(result)];
        // One more argument never turns a pattern that was satisfied into a mismatch.
        if (result == PatternCheck::Ok)
        {
            ASSERT_EQ(PatternCheck::Ok, check(view, args.get(), count + 1))
                << (messageStyle ? "message" : "printf") << " pattern " << ::testing::PrintToString(text);
        }
        if (text.find(L'%') == std::wstring::npos)
        {
            ASSERT_EQ(PatternCheck::Ok, result) << "a pattern without conversions reads nothing";
        }
    }
    for (const auto& style : outcomes)
        for (const int seen : style)
            EXPECT_GT(seen, 1000) << "the run did not reach every outcome";
}

} // namespace
