/*
 * Turns the arguments of a marking run into MarkOptions and decides where each marks file goes.
 * The parser checks each value on its own as it meets it, and checks the rules between options
 * only after the loop, so their order on the command line does not matter. The first error raises
 * and ends the parse. No input is opened here, so rules that depend on a file's channels are left
 * to the planning of the jobs, which also calls MarksPathFor.
 */
#include "markoptions.h"

#include "wavchunks.h"

#include "diagnostics/veloraise.h"

#include <cwchar>

namespace Velotra::Mark
{
namespace
{

// The most channels a WAV file may have.
constexpr unsigned long kMaxChannel = WavChunks::kMaxChannels;
// Shares of a batch: far more than any scheduler's array of one batch.
constexpr unsigned long kMaxShards = 100000;

// A whole decimal number without sign, within [low, high].
unsigned long ParseNumber(const std::wstring& option, const std::wstring& text, unsigned long low, unsigned long high)
{
    // Checked by hand because wcstoull would also take leading blanks and a sign, and would wrap
    // "-1" to a huge value.
    bool digits = !text.empty();
    for (const wchar_t c : text)
        digits = digits && c >= L'0' && c <= L'9';
    unsigned long long value = 0;
    // Ten digits are enough for any 32-bit limit and cannot overflow 64 bits. The length counts
    // leading zeros too, so "00000000001" is refused.
    if (digits && text.size() <= 10)
        value = std::wcstoull(text.c_str(), nullptr, 10);
    if (!digits || text.size() > 10 || value < low || value > high)
        VELO_THROW_ARGS(L"%1 needs a whole number from %2, not '%3'", option,
                        std::to_wstring(low) + L" to " + std::to_wstring(high), text);
    // Loses nothing: the value is at most high, itself an unsigned long.
    return static_cast<unsigned long>(value);
}

} // namespace

// Written by hand, with no link to the parser: an option added to or changed in ParseMarkOptions
// needs its text changed here as well.
const wchar_t* UsageText()
{
    return L"usage: vqxmark INPUT... [-o MARKS] [-j N] [--raw --bits 8|16|32 --rate R]\n"
           L"               [--channel N] [--plot FILE.svg] [--quiet | --json]\n"
           L"       vqxmark --shard K/N INPUT... [-j N] [...]   then   vqxmark --join INPUT...\n"
           L"       vqxmark --demo [-o MARKS] [--plot FILE.svg] [--quiet | --json]\n"
           L"\n"
           L"Runs each INPUT through a filter graph with \"Velotra ChangeDetection\" and\n"
           L"writes one change mark per value (127 changed, 128 unchanged) to INPUT.marks;\n"
           L"each channel of a file of several gets its own, INPUT.ch1.marks, INPUT.ch2.marks...\n"
           L"\n"
           L"  INPUT          a WAV or RF64 file (16-bit PCM, or tag 0xB370 with 8, 16 or 32\n"
           L"                 bits; plain or WAVE_FORMAT_EXTENSIBLE; any number of channels), or\n"
           L"                 with --raw a file of signed little-endian values\n"
           L"  -o MARKS       the marks file of a single INPUT\n"
           L"  -j N           graphs run at once (default: one per processor); a large INPUT\n"
           L"                 is split into ranges of whole values, each in a graph of its own\n"
           L"  --raw          the inputs are raw values of --bits 8, 16 or 32 at --rate R Hz\n"
           L"  --channel N    marks only channel N (from 1) of each INPUT\n"
           L"  --plot FILE    draws the signal and its change marks of a single INPUT as SVG\n"
           L"  --quiet        prints no progress line and no summary, only errors\n"
           L"  --json         prints the summaries as one JSON document instead of text\n"
           L"  --shard K/N    marks only the K-th of N shares of the inputs (for a scheduler's\n"
           L"                 job array) into part files beside the marks, MARKS.partKofN\n"
           L"  --join         checks that every part of the shards is there, complete and of\n"
           L"                 the same input, and joins them into the marks files\n"
           L"  --demo         writes an example signal, marks it and plots it\n"
           L"  --version      prints the version of vqxmark\n";
}

// Values come only as the next argument, so "--bits=16" is an unknown option here, unlike on the
// live command lines.
MarkOptions ParseMarkOptions(std::span<const std::wstring> args)
{
    MarkOptions options;
    // These record that an option was given, whatever its value, for the checks after the loop.
    bool haveBits = false;
    bool haveRate = false;
    bool haveJobs = false;
    bool onlyInputs = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // Stays on the option itself when value() moves i on, so the messages that use it name the
        // option and not its value.
        const std::wstring& arg = args[i];
        // An empty argument and a lone "-" count as inputs, and so does everything after "--",
        // which lets a file name start with a dash.
        if (onlyInputs || arg.empty() || arg[0] != L'-' || arg == L"-")
        {
            options.inputs.push_back(arg);
            continue;
        }
        // The value of an option that takes one.
        auto value = [&]() -> const std::wstring& {
            // The next argument is taken even when it starts with a dash; "-o -", the marks to
            // standard output, needs that.
            if (i + 1 >= args.size())
                VELO_THROW_ARGS(L"%1 needs a value", arg);
            return args[++i];
        };
        if (arg == L"--")
            onlyInputs = true;
        else if (arg == L"-h" || arg == L"--help")
            options.help = true;
        else if (arg == L"--version")
            options.version = true;
        else if (arg == L"-o")
        {
            // An empty output can stand for "not given yet" because an empty name is refused just
            // below. The other options with a value let the last one win.
            if (!options.output.empty())
                VELO_THROW(L"-o is given twice");
            options.output = value();
            if (options.output.empty())
                VELO_THROW(L"-o needs a file name");
        }
        else if (arg == L"-j")
        {
            options.jobs = static_cast<unsigned>(ParseNumber(arg, value(), 1, 1024));
            haveJobs = true;
        }
        else if (arg == L"--raw")
            options.raw = true;
        else if (arg == L"--bits")
        {
            // The range alone would let 12 through, so the exact widths are checked next; 64
            // already fails in ParseNumber.
            const unsigned long bits = ParseNumber(arg, value(), 8, 32);
            if (bits != 8 && bits != 16 && bits != 32)
                VELO_THROW_ARGS(L"--bits takes 8, 16 or 32, not %1", std::to_wstring(bits));
            options.rawInput.bitsPerSample = static_cast<unsigned>(bits);
            haveBits = true;
        }
        else if (arg == L"--rate")
        {
            // The signal format's average bytes per second must fit in 32 bits.
            options.rawInput.samplesPerSecond = ParseNumber(arg, value(), 1, MAXDWORD / 4);
            haveRate = true;
        }
        else if (arg == L"--plot")
        {
            options.plot = value();
            if (options.plot.empty())
                VELO_THROW(L"--plot needs a file name");
        }
        else if (arg == L"--channel")
            options.channel = static_cast<unsigned>(ParseNumber(arg, value(), 1, kMaxChannel));
        else if (arg == L"--quiet")
            options.quiet = true;
        else if (arg == L"--json")
            options.json = true;
        else if (arg == L"--demo")
            options.demo = true;
        else if (arg == L"--shard")
        {
            const std::wstring& text = value();
            const std::size_t slash = text.find(L'/');
            if (slash == std::wstring::npos)
                VELO_THROW_ARGS(L"--shard takes K/N (the K-th of N shares, from 1), not '%1'", text);
            // N is read before K because it is K's upper limit: "3/8" gives shard 3 of 8, and
            // "9/8" is refused. In "3/8/2" the text after the first slash is "8/2", which is not a
            // number.
            options.shards = static_cast<unsigned>(ParseNumber(arg, text.substr(slash + 1), 1, kMaxShards));
            options.shard = static_cast<unsigned>(ParseNumber(arg, text.substr(0, slash), 1, options.shards));
        }
        else if (arg == L"--join")
            options.join = true;
        else
            VELO_THROW_ARGS(L"unknown option %1", arg);
    }
    // Returns before the checks between options, so --help works beside an incomplete command line
    // such as a bare --raw. An error met inside the loop still raises.
    if (options.help || options.version)
        return options;

    if (options.quiet && options.json)
        VELO_THROW(L"--quiet prints no summary and --json prints it as JSON: give one of them");
    // With the next check this makes --raw, --bits and --rate come all together or not at all.
    if ((haveBits || haveRate) && !options.raw)
        VELO_THROW(L"--bits and --rate describe raw inputs: give --raw as well");
    if (options.raw && !(haveBits && haveRate))
        VELO_THROW(L"--raw needs --bits 8|16|32 and --rate R");
    // Has to return before the check for a missing INPUT: the demo's input is filled in later, by
    // PrepareDemo. -o and --plot stay allowed.
    if (options.demo)
    {
        if (!options.inputs.empty())
            VELO_THROW(L"--demo makes its own input: give no INPUT with it");
        if (options.raw || haveJobs || options.shards != 0 || options.join)
            VELO_THROW(L"--demo takes no --raw, -j, --shard or --join");
        return options;
    }
    // A shards count of 0 means --shard was not given, since ParseNumber accepts none below 1.
    if (options.shards != 0 && options.join)
        VELO_THROW(L"--shard marks one share into part files and --join joins them: give one of them");
    if ((options.shards != 0 || options.join) && !options.plot.empty())
        VELO_THROW(L"--plot draws a whole run of one graph: give it without --shard and --join");
    if (options.inputs.empty())
        VELO_THROW(L"no INPUT given");
    // Counts files only. A single file of several channels passes here and is refused by PlanInput
    // once its format is known.
    if (!options.output.empty() && options.inputs.size() != 1)
        VELO_THROW(L"-o names the marks file of a single INPUT; with several inputs each gets INPUT.marks");
    if (!options.plot.empty() && options.inputs.size() != 1)
        VELO_THROW(L"--plot draws a single INPUT");
    return options;
}

// The channel counts from 1, and 0 asks for the name without a channel. A name given with -o wins
// over both forms. Otherwise the input's extension is kept: "a.wav" with channel 2 gives
// "a.wav.ch2.marks", so "a.wav" and "a.raw" do not share a marks file.
std::wstring MarksPathFor(const MarkOptions& options, const std::wstring& input, unsigned channel)
{
    if (channel != 0 && options.output.empty())
        return input + L".ch" + std::to_wstring(channel) + L".marks";
    if (!options.output.empty())
        return options.output;
    return input + L".marks";
}

} // namespace Velotra::Mark
