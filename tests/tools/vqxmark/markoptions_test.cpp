#include "cli/markoptions.h"

#include "diagnostics/veloexception.h"

#include <gtest/gtest.h>

using Velotra::CVeloException;
using Velotra::Mark::MarkOptions;
using Velotra::Mark::ParseMarkOptions;

namespace
{

MarkOptions Parse(std::vector<std::wstring> args)
{
    return ParseMarkOptions(args);
}

// Gives the message of the refusal, or a marker that matches none of the expected texts, so a line
// accepted by mistake fails and shows in the output. Exceptions of other types pass through to the
// test.
std::wstring RefusalOf(std::vector<std::wstring> args)
{
    try
    {
        ParseMarkOptions(args);
    }
    catch (const CVeloException& e)
    {
        return e.GetDescription(false);
    }
    return L"(accepted)";
}

} // namespace

TEST(MarkOptions, ReadsEveryOption)
{
    const MarkOptions o = Parse({L"a.raw", L"-o", L"out.marks", L"-j", L"3", L"--raw", L"--bits", L"32", L"--rate",
                                 L"48000", L"--plot", L"p.svg", L"--quiet"});
    EXPECT_EQ(o.inputs, std::vector<std::wstring>{L"a.raw"});
    EXPECT_EQ(o.output, L"out.marks");
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_TRUE(o.raw);
    EXPECT_EQ(o.rawInput.bitsPerSample, 32u);
    EXPECT_EQ(o.rawInput.samplesPerSecond, 48000u);
    EXPECT_EQ(o.plot, L"p.svg");
    EXPECT_TRUE(o.quiet);
    EXPECT_FALSE(o.demo);
    // An output given with -o takes precedence over the name derived from the input.
    EXPECT_EQ(Velotra::Mark::MarksPathFor(o, L"a.raw"), L"out.marks");
}

TEST(MarkOptions, TakesValuesAfterAnEqualsSignAndLongForms)
{
    const MarkOptions o = Parse({L"a.raw", L"--output=o.marks", L"--jobs", L"2", L"--raw", L"--bits=8", L"--rate=5",
                                 L"--plot=p.svg", L"--events=e.csv", L"--channel=1", L"-v", L"--verbose"});
    EXPECT_EQ(o.output, L"o.marks");
    EXPECT_EQ(o.jobs, 2u);
    EXPECT_EQ(o.rawInput.bitsPerSample, 8u);
    EXPECT_EQ(o.rawInput.samplesPerSecond, 5u);
    EXPECT_EQ(o.plot, L"p.svg");
    EXPECT_EQ(o.events, L"e.csv");
    EXPECT_EQ(o.channel, 1u);
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(Parse({L"a.wav", L"-q"}).quiet);

    // -O: each input's marks in the folder, by the input's file name.
    const MarkOptions dir = Parse({L"x\\a.wav", L"y/b.wav", L"-O", L"out"});
    EXPECT_EQ(Velotra::Mark::MarksPathFor(dir, L"x\\a.wav"), L"out\\a.wav.marks");
    EXPECT_EQ(Velotra::Mark::MarksPathFor(dir, L"y/b.wav", 2), L"out\\b.wav.ch2.marks");
    const MarkOptions slash = Parse({L"c:a.wav", L"--output-dir=d:\\m\\"});
    EXPECT_EQ(Velotra::Mark::MarksPathFor(slash, L"c:a.wav"), L"d:\\m\\a.wav.marks");
    EXPECT_EQ(Parse({L"-", L"-o", L"-"}).inputs, std::vector<std::wstring>{L"-"});
    const MarkOptions shard = Parse({L"a.wav", L"--shard=3/8", L"-O", L"out"});
    EXPECT_EQ(shard.shard, 3u);
    EXPECT_EQ(shard.shards, 8u);
}

TEST(MarkOptions, SeveralInputsEachGetTheirMarksBeside)
{
    const MarkOptions o = Parse({L"a.wav", L"b.wav", L"--", L"-c.wav"});
    EXPECT_EQ(o.inputs, (std::vector<std::wstring>{L"a.wav", L"b.wav", L"-c.wav"}));
    EXPECT_EQ(o.jobs, 0u);
    EXPECT_EQ(Velotra::Mark::MarksPathFor(o, L"b.wav"), L"b.wav.marks");

    const MarkOptions demo = Parse({L"--demo", L"--plot", L"d.svg"});
    EXPECT_TRUE(demo.demo);
    EXPECT_TRUE(Parse({L"--help"}).help);

    const MarkOptions shard = Parse({L"a.wav", L"--shard", L"3/8"});
    EXPECT_EQ(shard.shard, 3u);
    EXPECT_EQ(shard.shards, 8u);
    EXPECT_TRUE(Parse({L"a.wav", L"--join"}).join);
}

TEST(MarkOptions, RefusesWrongCommandLinesSayingWhy)
{
    const struct
    {
        std::vector<std::wstring> args;
        const wchar_t* says;
    } cases[] = {
        {{}, L"no INPUT"},
        {{L"a.wav", L"--frobnicate"}, L"unknown option --frobnicate"},
        {{L"a.wav", L"-o"}, L"-o needs a value"},
        {{L"a.wav", L"b.wav", L"-o", L"x"}, L"single INPUT"},
        {{L"a.wav", L"b.wav", L"--plot", L"x.svg"}, L"--plot draws a single INPUT"},
        {{L"a.wav", L"-j", L"0"}, L"-j needs a whole number from 1 to 1024, not '0'"},
        {{L"a.wav", L"-j", L"two"}, L"not 'two'"},
        {{L"a.wav", L"-j", L"-3"}, L"not '-3'"},
        {{L"a.raw", L"--raw", L"--bits", L"24", L"--rate", L"10"}, L"--bits takes 8, 16 or 32, not 24"},
        {{L"a.raw", L"--raw", L"--bits", L"16"}, L"--raw needs --bits"},
        {{L"a.raw", L"--raw", L"--rate", L"100"}, L"--raw needs --bits"},
        {{L"a.raw", L"--bits", L"16", L"--rate", L"100"}, L"give --raw as well"},
        {{L"a.raw", L"--raw", L"--bits", L"16", L"--rate", L"0"}, L"--rate needs a whole number"},
        {{L"a.raw", L"--raw", L"--bits", L"16", L"--rate", L"99999999999"}, L"--rate needs a whole number"},
        {{L"--demo", L"a.wav"}, L"give no INPUT"},
        {{L"--demo", L"-j", L"2"}, L"--demo takes no --raw, -j, --shard or --join"},
        {{L"--demo", L"--join"}, L"--demo takes no --raw, -j, --shard or --join"},
        {{L"a.wav", L"--shard", L"3"}, L"--shard takes K/N"},
        {{L"a.wav", L"--shard", L"0/4"}, L"--shard needs a whole number from 1 to 4, not '0'"},
        {{L"a.wav", L"--shard", L"5/4"}, L"--shard needs a whole number from 1 to 4, not '5'"},
        {{L"a.wav", L"--shard", L"1/0"}, L"--shard needs a whole number from 1 to 100000, not '0'"},
        {{L"a.wav", L"--shard", L"1/2", L"--join"}, L"give one of them"},
        {{L"a.wav", L"--join", L"--plot", L"p.svg"}, L"--plot draws a whole run of one graph"},
        {{L"a.wav", L"--shard=1/2", L"--events", L"e.csv"}, L"--events lists a whole run's changes"},
        {{L"a.wav", L"--join", L"--events=e.csv"}, L"--events lists a whole run's changes"},
        {{L"-", L"-o", L"x", L"--shard", L"1/2"}, L"standard input and output take no --shard or --join"},
        {{L"a.wav", L"-o", L"-", L"--join"}, L"standard input and output take no --shard or --join"},
        {{L"a.wav", L"-o", L"x", L"-o", L"y"}, L"-o is given twice"},
        {{L"a.wav", L"--json=1"}, L"--json takes no value"},
        {{L"a.wav", L"--frob=1"}, L"unknown option --frob"},
        {{L"a.wav", L"--plot="}, L"--plot needs a file name"},
        {{L"a.wav", L"b.wav", L"--events", L"e.csv"}, L"--events lists the changes of a single INPUT"},
        {{L"-", L"-", L"-o", L"x"}, L"standard input (-) can be read once"},
        {{L"a.wav", L"--plot", L"-"}, L"only -o writes to standard output"},
    };
    for (const auto& c : cases)
    {
        const std::wstring refusal = RefusalOf(c.args);
        EXPECT_NE(refusal.find(c.says), std::wstring::npos)
            << "args " << testing::PrintToString(c.args) << " gave: " << testing::PrintToString(refusal);
    }
}
