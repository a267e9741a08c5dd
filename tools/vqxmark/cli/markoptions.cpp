/*
 * Turns command-line arguments into a filled MarkOptions, or raises with a text for the user, and
 * later derives the path of a marks file from that result. Parsing has two stages: a loop sorts
 * each argument into an input or an option and checks single values, then a row of checks looks at
 * the combinations. Since those checks run on the collected fields, they do not depend on the
 * order in which options were typed. Nothing is kept between calls: the returned struct carries
 * the whole outcome, and MarksPathFor relies on the pairings the checks have let through.
 */
#include "cli/markoptions.h"

#include "input/wavchunks.h"
#include "cli/wildcards.h"

#include "diagnostics/veloraise.h"

#include <algorithm>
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
    // An empty text counts as not numeric, so --jobs= is refused here rather than read as 0.
    bool digits = !text.empty();
    // Checking each character first matters because wcstoull would accept leading spaces, a sign
    // or trailing text: " 8", "+8" and "8x" all fail here.
    for (const wchar_t c : text)
        digits = digits && c >= L'0' && c <= L'9';
    // A 64-bit value is needed because unsigned long has 32 bits on Windows: 4294967297 would
    // otherwise not be told from numbers in range.
    unsigned long long value = 0;
    // Ten digits give at most 9999999999, which fits in 64 bits, so the conversion cannot
    // overflow. The limit counts leading zeros too: eleven characters are refused whatever their
    // value.
    if (digits && text.size() <= 10)
        value = std::wcstoull(text.c_str(), nullptr, 10);
    if (!digits || text.size() > 10 || value < low || value > high)
        VELO_THROW_ARGS(L"%1 needs a whole number from %2, not '%3'", option,
                        std::to_wstring(low) + L" to " + std::to_wstring(high), text);
    // The cast loses nothing, as value is no larger than high, which is itself an unsigned long.
    return static_cast<unsigned long>(value);
}

} // namespace

// NOLINTNEXTLINE(readability-function-size): the help text, one line of it a line
const wchar_t* UsageText()
{
    // The adjacent literals join into one constant string, so each line carries its own \n and the
    // caller must not free the pointer. Limits and option names in it are plain text that nothing
    // ties to the parser: a change in ParseMarkOptions has to be repeated here by hand.
    return L"usage: vqxmark INPUT... [-o MARKS | -O DIR] [-j N]\n"
           L"               [--raw --bits 8|16|32 --rate R] [--channel N]\n"
           L"               [--plot FILE.svg] [--events FILE.csv] [-q | --json] [-v]\n"
           L"               [--strict]\n"
           L"       vqxmark --shard K/N INPUT... [-j N] [...], then vqxmark --join INPUT...\n"
           L"       vqxmark --demo [-o MARKS] [--plot FILE.svg] [--events FILE.csv]\n"
           L"               [-q | --json]\n"
           L"       vqxmark --list-devices [--json]\n"
           L"       vqxmark --capture [DEVICE] [--duration SECONDS] [-o MARKS]\n"
           L"               [--events FILE.csv|-] [--plot FILE.svg] [-q | --json]\n"
           L"               (live: DEVICE an index, endpoint id or part of a name; the\n"
           L"               default endpoint without it; until the duration or Ctrl+C)\n"
           L"\n"
           L"Runs each INPUT through a filter graph with \"Velotra ChangeDetection\" and\n"
           L"writes one change mark per value (127 changed, 128 unchanged) to INPUT.marks;\n"
           L"each channel of a file of several gets its own, INPUT.ch1.marks, ...\n"
           L"A run's outputs (marks, plot, events) appear together when all were written,\n"
           L"or not at all; Ctrl+C stops the run and leaves nothing half-written behind.\n"
           L"The first value has none before it: its mark repeats the second value's\n"
           L"(5 5 7 gives 128 128 127; one value alone, 128). numpy gives the marks of\n"
           L"values x (as stored integers; a float file's bits, x.view(np.int32)) with\n"
           L"  np.where(np.diff(x, prepend=x[:2][-1:]) != 0, 127, 128)\n"
           L"\n"
           L"  INPUT            a WAV file (PCM of 8, 16, 24 or 32 bits, 32-bit float, 8-bit\n"
           L"                   mu-law or A-law, or tag 0xB370 with 8, 16 or 32 bits; plain\n"
           L"                   or WAVE_FORMAT_EXTENSIBLE; RF64; up to 64 channels), or with\n"
           L"                   --raw a file of signed little-endian values. 64-bit float\n"
           L"                   and compressed formats (ADPCM, GSM, MP3, ...) are refused,\n"
           L"                   naming the format. Float values compare by their bits: -0.0\n"
           L"                   after +0.0 is a change, a NaN after the same NaN is none,\n"
           L"                   NaNs of other bits differ. * and ? match files as in cmd;\n"
           L"                   - reads standard input (a pipe: sizes of 0, 0xFFFFFFFF or\n"
           L"                   0x7FFFF000 and more are read to its end; its header must\n"
           L"                   end within 16 MiB). A finished file cut short is read to\n"
           L"                   its end, with a warning that says how much is missing\n"
           L"  -o, --output MARKS\n"
           L"                   the marks file of a single INPUT; - writes the marks to\n"
           L"                   standard output (the summary then goes to standard error)\n"
           L"  -O, --output-dir DIR\n"
           L"                   the marks of every INPUT in DIR, named after the input\n"
           L"  -j, --jobs N     graphs run at once (default: one per processor); a large\n"
           L"                   INPUT is split into ranges of whole values, each in a graph\n"
           L"                   of its own (not standard input, nor marks written to\n"
           L"                   standard output)\n"
           L"  --raw            the inputs are raw values of --bits 8, 16 or 32 bits\n"
           L"                   at --rate R values per second\n"
           L"  --channel N      marks only channel N (from 1) of each INPUT\n"
           L"  --plot FILE      draws the signal and its change marks of a single INPUT\n"
           L"                   as SVG: the recording's values (float as numbers, mu-law\n"
           L"                   and A-law decoded to linear, unsigned 8-bit as stored)\n"
           L"  --events FILE    lists the changes of a single INPUT as CSV: a header line,\n"
           L"                   then per change index (from 0),seconds,previous,value; the\n"
           L"                   values as the file holds them: integers for PCM (unsigned\n"
           L"                   8-bit PCM as 0 to 255), the 8-bit code for mu-law and A-law,\n"
           L"                   the shortest decimal of a float (-0 for -0.0, a NaN as\n"
           L"                   nan(0xBITS)); index 0 when its mark is 127\n"
           L"  -q, --quiet      prints no progress line and no summary, only errors\n"
           L"  -v, --verbose    prints the graph as built, its media types and buffers\n"
           L"  --json           prints the summaries as one JSON document instead of text\n"
           L"  --strict         every warning is an error: an input with one fails, and\n"
           L"                   nothing of it is written\n"
           L"  --shard K/N      marks only the K-th of N shares of the inputs (for a\n"
           L"                   scheduler's job array) into part files beside the marks,\n"
           L"                   MARKS.partKofN (not with --plot, --events or -)\n"
           L"  --join           checks that every part of the shards is there, complete and\n"
           L"                   of the same input, and joins them into the marks files;\n"
           L"                   Ctrl+C stops it before a marks file is written, parts kept\n"
           L"  --demo           writes an example signal, marks it and plots it\n"
           L"  --version        prints the versions of vqxmark and of the registered DLLs\n"
           L"Options take their value as the next argument or after =: --rate=8000.\n"
           L"\n"
           L"Exit codes:\n"
           L"  0    every input marked and every output written (warnings, such as a\n"
           L"       file cut short, are on stderr)\n"
           L"  1    an input failed (unreadable, refused, no file matched a pattern, a\n"
           L"       warning with --strict) or an output could not be written; the others\n"
           L"       are still marked\n"
           L"  2    a wrong command line, or two outputs that name one file (or an input)\n"
           L"  130  interrupted (Ctrl+C, Ctrl+Break, the console closed)\n"
           L"  141  the reader of standard output closed it (-o - | head -c 100): the run\n"
           L"       stopped quietly, as a Unix tool does\n"
           L"\n"
           L"Examples:\n"
           L"  vqxmark *.wav -O marks --json > summary.json\n"
           L"  sox in.flac -t wav - | vqxmark - -o - --channel 2 > in.ch2.marks\n"
           L"\n"
           L"The filters in an application: include\\vqxinterfaces.h and examples\\ in the\n"
           L"release folder beside vqxmark.exe (its README.txt says how).\n";
}

namespace
{

// An option's name and the value given after "=", if any.
struct Spelling
{
    std::wstring name;
    std::wstring value;
    // Tells --output= (an empty value was given) from --output (the value is the next argument);
    // value is empty in both cases.
    bool hasValue = false;
};

// Cuts at the first equals sign, so a value may contain more of them: --output=a=b.marks gives the
// name --output and the value a=b.marks.
Spelling Split(const std::wstring& arg)
{
    const std::size_t equals = arg.find(L'=');
    // Short options are left whole, so -j=4 keeps that full text as its name and ends as an
    // unknown option; -j 4 is the form that works.
    if (arg.rfind(L"--", 0) != 0 || equals == std::wstring::npos)
        return {arg, L"", false};
    return {arg.substr(0, equals), arg.substr(equals + 1), true};
}

// Adds one argument to the inputs, expanding a pattern in place so that the matches keep the
// argument's position among the others. A plain name is taken without a look at the disk.
void AddInput(MarkOptions& options, const std::wstring& arg)
{
    if (arg == L"-" || !HasWildcard(arg))
    {
        options.inputs.push_back(arg);
        return;
    }
    const std::vector<std::wstring> matches = ExpandWildcard(arg);
    // A pattern without a match is recorded instead of raised, so parsing goes on with the other
    // inputs. The count checks in ParseMarkOptions still treat it as an INPUT that was given.
    if (matches.empty())
        options.unmatched.push_back(arg);
    options.inputs.insert(options.inputs.end(), matches.begin(), matches.end());
}

} // namespace

// NOLINTNEXTLINE(readability-function-size): one branch per option, in --help's order
MarkOptions ParseMarkOptions(std::span<const std::wstring> args)
{
    MarkOptions options;
    // These flags record that an option was seen, so the later checks need not infer it from a
    // field's value.
    bool haveBits = false;
    bool haveRate = false;
    bool haveJobs = false;
    bool onlyInputs = false;
    // The index also moves inside the value lambda, which steps over an argument used up as an
    // option's value.
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::wstring& arg = args[i];
        // A lone - is an input, not an option. After -- everything is an input, which is how a
        // file named -x.wav can be given.
        if (onlyInputs || arg.empty() || arg[0] != L'-' || arg == L"-")
        {
            AddInput(options, arg);
            continue;
        }
        const Spelling option = Split(arg);
        const std::wstring& name = option.name;
        // Starts as false for each option and is set when a branch asks for the value; the check
        // at the end of the loop body depends on it.
        bool valueTaken = false;
        // The value of an option that takes one.
        auto value = [&]() -> std::wstring {
            valueTaken = true;
            if (option.hasValue)
                return option.value;
            // The next argument is taken as it stands, even with a leading dash; otherwise -o -
            // could not work. The error is raised when the option is the last argument.
            if (i + 1 >= args.size())
                VELO_THROW_ARGS(L"%1 needs a value", name);
            return args[++i];
        };
        // Fills a text field that may be given once. An empty field stands for "not given", so
        // empty values must be refused too, or a second use would go unnoticed. Numeric options
        // have no such check: with -j 2 -j 4 the last one counts.
        auto fileName = [&](std::wstring& field, const wchar_t* what) {
            if (!field.empty())
                VELO_THROW_ARGS(L"%1 is given twice", name);
            field = value();
            if (field.empty())
                VELO_THROW_ARGS(L"%1 needs %2", name, what);
        };
        if (name == L"--")
            onlyInputs = true;
        else if (name == L"-h" || name == L"--help")
            options.help = true;
        else if (name == L"--version")
            options.version = true;
        else if (name == L"-o" || name == L"--output")
            fileName(options.output, L"a file name");
        else if (name == L"-O" || name == L"--output-dir")
            fileName(options.outputDir, L"a folder");
        else if (name == L"-j" || name == L"--jobs")
        {
            options.jobs = static_cast<unsigned>(ParseNumber(name, value(), 1, 1024));
            haveJobs = true;
        }
        else if (name == L"--raw")
            options.raw = true;
        else if (name == L"--bits")
        {
            // The range check comes first and gives its own message for 7 or 64; a number inside
            // the range such as 24 gets through and is refused by the next test.
            const unsigned long bits = ParseNumber(name, value(), 8, 32);
            if (bits != 8 && bits != 16 && bits != 32)
                VELO_THROW_ARGS(L"--bits takes 8, 16 or 32, not %1", std::to_wstring(bits));
            options.rawInput.bitsPerSample = static_cast<unsigned>(bits);
            haveBits = true;
        }
        else if (name == L"--rate")
        {
            // The signal format's average bytes per second must fit in 32 bits.
            options.rawInput.samplesPerSecond = ParseNumber(name, value(), 1, MAXDWORD / 4);
            haveRate = true;
        }
        else if (name == L"--plot")
            fileName(options.plot, L"a file name");
        else if (name == L"--events")
            fileName(options.events, L"a file name");
        else if (name == L"--channel")
            options.channel = static_cast<unsigned>(ParseNumber(name, value(), 1, kMaxChannel));
        else if (name == L"-q" || name == L"--quiet")
            options.quiet = true;
        else if (name == L"-v" || name == L"--verbose")
            options.verbose = true;
        else if (name == L"--strict")
            options.strict = true;
        else if (name == L"--json")
            options.json = true;
        else if (name == L"--demo")
            options.demo = true;
        else if (name == L"--shard")
        {
            // The reference keeps the returned temporary alive until the end of this block, so
            // text stays valid for both substr calls.
            const std::wstring& text = value();
            const std::size_t slash = text.find(L'/');
            if (slash == std::wstring::npos)
                VELO_THROW_ARGS(L"--shard takes K/N (the K-th of N shares, from 1), not '%1'", text);
            // N is read before K because it is K's upper limit: 3/8 gives shards 8 and shard 3,
            // while 0/8 and 9/8 are refused. A second slash, as in 3/8/2, leaves 8/2 as N and
            // fails as not numeric.
            options.shards = static_cast<unsigned>(ParseNumber(name, text.substr(slash + 1), 1, kMaxShards));
            options.shard = static_cast<unsigned>(ParseNumber(name, text.substr(0, slash), 1, options.shards));
        }
        else if (name == L"--join")
            options.join = true;
        else
            VELO_THROW_ARGS(L"unknown option %1", name);
        // Catches a value on a plain switch, as in --raw=1: the text has an equals sign but no
        // branch called value().
        if (option.hasValue && !valueTaken)
            VELO_THROW_ARGS(L"%1 takes no value", name);
    }
    // Leaves before the combination checks, so --help works without an INPUT. Errors raised inside
    // the loop, such as an unknown option, still come first.
    if (options.help || options.version)
        return options;

    if (options.quiet && options.json)
        VELO_THROW(L"--quiet prints no summary and --json prints it as JSON: give one of them");
    if ((haveBits || haveRate) && !options.raw)
        VELO_THROW(L"--bits and --rate describe raw inputs: give --raw as well");
    // Raw input has no header to read these from, so both must be given.
    if (options.raw && !(haveBits && haveRate))
        VELO_THROW(L"--raw needs --bits 8|16|32 and --rate R");
    if (options.plot == L"-" || options.events == L"-")
        VELO_THROW(L"only -o writes to standard output: --plot and --events need a file name");
    if (!options.output.empty() && !options.outputDir.empty())
        VELO_THROW(L"-o names one marks file and -O a folder for them: give one of them");
    if (options.demo)
    {
        // A pattern that matched nothing also counts as an INPUT given, hence the second test.
        if (!options.inputs.empty() || !options.unmatched.empty())
            VELO_THROW(L"--demo makes its own input: give no INPUT with it");
        // The parser accepts N from 1 up, so shards being 0 means --shard was not used.
        if (options.raw || haveJobs || options.shards != 0 || options.join)
            VELO_THROW(L"--demo takes no --raw, -j, --shard or --join");
        // Returns early because the checks below would demand an INPUT.
        return options;
    }
    if (options.shards != 0 && options.join)
        VELO_THROW(L"--shard marks one share into part files and --join joins them: give one of them");
    if ((options.shards != 0 || options.join) && !options.plot.empty())
        VELO_THROW(L"--plot draws a whole run of one graph: give it without --shard and --join");
    if ((options.shards != 0 || options.join) && !options.events.empty())
        VELO_THROW(L"--events lists a whole run's changes: give it without --shard and --join");
    // Standard output can be asked for through -o and standard input through the list of inputs,
    // so both are searched. The comparison is by content, since one side is a wstring.
    if ((options.shards != 0 || options.join) &&
        (options.output == L"-" ||
         std::find(options.inputs.begin(), options.inputs.end(), L"-") != options.inputs.end()))
        VELO_THROW(L"the shards of a batch read and write files every host sees: standard input and output take "
                   L"no --shard or --join");
    // With nothing but an unmatched pattern, parsing succeeds and returns empty inputs; the caller
    // has to look at unmatched as well.
    if (options.inputs.empty() && options.unmatched.empty())
        VELO_THROW(L"no INPUT given");
    if (std::count(options.inputs.begin(), options.inputs.end(), L"-") > 1)
        VELO_THROW(L"standard input (-) can be read once: give it once");
    // The count is taken after expansion: a pattern that matches three files makes three inputs
    // and is refused with -o. One file plus one unmatched pattern makes two and is refused as
    // well.
    if (!options.output.empty() && options.inputs.size() + options.unmatched.size() != 1)
        VELO_THROW(L"-o names the marks file of a single INPUT; with several inputs each gets INPUT.marks");
    if (!options.plot.empty() && options.inputs.size() + options.unmatched.size() != 1)
        VELO_THROW(L"--plot draws a single INPUT");
    if (!options.events.empty() && options.inputs.size() + options.unmatched.size() != 1)
        VELO_THROW(L"--events lists the changes of a single INPUT");
    // Without -o, MarksPathFor would build the name -.marks from the dash. Giving -O does not
    // help, as the dash is no better as a file name in a folder.
    if (std::find(options.inputs.begin(), options.inputs.end(), L"-") != options.inputs.end() && options.output.empty())
        VELO_THROW(L"standard input has no name to put its marks beside: give -o MARKS (or -o - for standard "
                   L"output)");
    return options;
}

namespace
{

// The colon is a separator too, so C:a.wav gives a.wav just as C:\in\a.wav does.
std::wstring FileNameOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

// The -o name wins over both folder and channel, so with it the result is the same for each
// channel number; it suits a run that writes one marks file.
std::wstring MarksPathFor(const MarkOptions& options, const std::wstring& input, unsigned channel)
{
    if (!options.output.empty())
        return options.output;
    // The input's extension stays in the name, so a.wav and a.raw get a.wav.marks and a.raw.marks
    // and do not collide.
    std::wstring stem = input;
    if (!options.outputDir.empty())
    {
        const wchar_t last = options.outputDir.back();
        // After a colon no separator may be added: D: with a.wav must stay D:a.wav, in the drive's
        // current folder, while D:\a.wav would be its root.
        const bool separated = last == L'\\' || last == L'/' || last == L':';
        // The folder's own separator, so that a path reads in one style.
        const bool forward =
            options.outputDir.find(L'/') != std::wstring::npos && options.outputDir.find(L'\\') == std::wstring::npos;
        // For in\a.wav, the folder out/marks gives out/marks/a.wav, and out gives out\a.wav. Just
        // the last part of the input is kept, so inputs with one name from two folders come out
        // with the same path.
        stem = options.outputDir + (separated ? L"" : forward ? L"/" : L"\\") + FileNameOf(input);
    }
    // Channel 0 means no channel suffix; channel 2 of a.wav gives a.wav.ch2.marks.
    if (channel != 0)
        return stem + L".ch" + std::to_wstring(channel) + L".marks";
    return stem + L".marks";
}

} // namespace Velotra::Mark
