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

// A whole decimal number without sign, within [low, high].
unsigned long ParseNumber(const std::wstring& option, const std::wstring& text, unsigned long low, unsigned long high)
{
    bool digits = !text.empty();
    for (const wchar_t c : text)
        digits = digits && c >= L'0' && c <= L'9';
    unsigned long long value = 0;
    if (digits && text.size() <= 10)
        value = std::wcstoull(text.c_str(), nullptr, 10);
    if (!digits || text.size() > 10 || value < low || value > high)
        VELO_THROW_ARGS(L"%1 needs a whole number from %2, not '%3'", option,
                        std::to_wstring(low) + L" to " + std::to_wstring(high), text);
    return static_cast<unsigned long>(value);
}

} // namespace

const wchar_t* UsageText()
{
    return L"usage: vqxmark INPUT... [-o MARKS] [-j N] [--raw --bits 8|16|32 --rate R]\n"
           L"               [--channel N] [--plot FILE.svg] [--quiet | --json]\n"
           L"       vqxmark --demo [-o MARKS] [--plot FILE.svg] [--quiet | --json]\n"
           L"\n"
           L"Runs each INPUT through a filter graph with \"Velotra ChangeDetection\" and\n"
           L"writes one change mark per value (127 changed, 128 unchanged) to INPUT.marks;\n"
           L"each channel of a file of several gets its own, INPUT.ch1.marks, INPUT.ch2.marks...\n"
           L"\n"
           L"  INPUT          a WAV file (PCM of 8, 16, 24 or 32 bits, 32-bit float, 8-bit\n"
           L"                 mu-law or A-law, or tag 0xB370 with 8, 16 or 32 bits; plain or\n"
           L"                 WAVE_FORMAT_EXTENSIBLE; up to 64 channels), or with --raw a file\n"
           L"                 of signed little-endian values. 64-bit float and compressed\n"
           L"                 formats (ADPCM, GSM, MP3, ...) are refused, naming the format.\n"
           L"                 Float values compare by their bits: -0.0 after +0.0 is a\n"
           L"                 change, a NaN after the same NaN is none, NaNs of other bits\n"
           L"                 differ\n"
           L"  -o MARKS       the marks file of a single INPUT\n"
           L"  -j N           graphs run at once (default: one per processor)\n"
           L"  --raw          the inputs are raw values of --bits 8, 16 or 32 at --rate R Hz\n"
           L"  --channel N    marks only channel N (from 1) of each INPUT\n"
           L"  --plot FILE    draws the signal and its change marks of a single INPUT as SVG\n"
           L"  --quiet        prints no progress line and no summary, only errors\n"
           L"  --json         prints the summaries as one JSON document instead of text\n"
           L"  --demo         writes an example signal, marks it and plots it\n"
           L"  --version      prints the version of vqxmark\n";
}

MarkOptions ParseMarkOptions(std::span<const std::wstring> args)
{
    MarkOptions options;
    bool haveBits = false;
    bool haveRate = false;
    bool haveJobs = false;
    bool onlyInputs = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::wstring& arg = args[i];
        if (onlyInputs || arg.empty() || arg[0] != L'-' || arg == L"-")
        {
            options.inputs.push_back(arg);
            continue;
        }
        // The value of an option that takes one.
        auto value = [&]() -> const std::wstring& {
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
        else
            VELO_THROW_ARGS(L"unknown option %1", arg);
    }
    if (options.help || options.version)
        return options;

    if (options.quiet && options.json)
        VELO_THROW(L"--quiet prints no summary and --json prints it as JSON: give one of them");
    if ((haveBits || haveRate) && !options.raw)
        VELO_THROW(L"--bits and --rate describe raw inputs: give --raw as well");
    if (options.raw && !(haveBits && haveRate))
        VELO_THROW(L"--raw needs --bits 8|16|32 and --rate R");
    if (options.demo)
    {
        if (!options.inputs.empty())
            VELO_THROW(L"--demo makes its own input: give no INPUT with it");
        if (options.raw || haveJobs)
            VELO_THROW(L"--demo takes no --raw and no -j");
        return options;
    }
    if (options.inputs.empty())
        VELO_THROW(L"no INPUT given");
    if (!options.output.empty() && options.inputs.size() != 1)
        VELO_THROW(L"-o names the marks file of a single INPUT; with several inputs each gets INPUT.marks");
    if (!options.plot.empty() && options.inputs.size() != 1)
        VELO_THROW(L"--plot draws a single INPUT");
    return options;
}

std::wstring MarksPathFor(const MarkOptions& options, const std::wstring& input, unsigned channel)
{
    if (channel != 0 && options.output.empty())
        return input + L".ch" + std::to_wstring(channel) + L".marks";
    if (!options.output.empty())
        return options.output;
    return input + L".marks";
}

} // namespace Velotra::Mark
