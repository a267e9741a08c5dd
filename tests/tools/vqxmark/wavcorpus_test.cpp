// vqxmark on a seeded corpus of broken and odd WAV files, many files per
// run: each file is marked exactly (every channel, against an independent
// reference) or refused with a message; no run hangs or crashes, and no
// partial or temporary file is left behind.

#include "testfiles.h"
#include "toolprocess.h"
#include "wavcorpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace VqxMarkTest;

namespace
{

constexpr std::uint32_t kSeed = 20261225;
// Files of one batch share a process and a folder, so a hang or a crash can be narrowed down to at
// most 40 files.
constexpr std::size_t kFilesPerRun = 40;
// The limit covers a whole batch, not a single file.
constexpr unsigned long kRunTimeout = 90000;

// Converts each wide character to one char, which keeps the text only while every character is
// ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end()); // the scratch paths are ASCII
}

// The tool's error lines for one input ("vqxmark: PATH: ..." or "vqxmark: PATH channel N: ..."),
// or with warnings its warning lines (": warning: ...").
std::vector<std::string> ErrorsFor(const std::string& err, const std::string& path, bool warnings = false)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < err.size())
    {
        std::size_t end = err.find('\n', at);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(at, end - at);
        const std::string head = "vqxmark: " + path;
        const bool warning = line.rfind(head + ": warning: ", 0) == 0;
        if (warning == warnings && (line.rfind(head + ": ", 0) == 0 || line.rfind(head + " channel ", 0) == 0))
            lines.push_back(line.substr(head.size()));
        at = end + 1;
    }
    return lines;
}

// Verdict adds to marked as soon as a file was rightly taken, before its marks are compared, so
// marked can include a file that then fails. The two refusal counts grow only for refusals that
// pass their checks. The test counts tried and held itself.
struct Tally
{
    std::size_t tried = 0, held = 0, marked = 0, refused = 0, filterRefused = 0;
};

// The marks files a marked file must have: one, or one per channel.
std::vector<std::wstring> MarksNames(const std::wstring& name, std::size_t channels)
{
    // One channel of "a.wav" gives "a.wav.marks"; two give "a.wav.ch1.marks" and
    // "a.wav.ch2.marks", numbered from 1.
    if (channels == 1)
        return {name + L".marks"};
    std::vector<std::wstring> names;
    for (std::size_t c = 1; c <= channels; ++c)
        names.push_back(name + L".ch" + std::to_wstring(c) + L".marks");
    return names;
}

// Checks one file after its run; returns what is wrong, or an empty text.
std::string Verdict(const CorpusFile& file, const ScratchFolder& folder, const std::wstring& name,
                    const std::string& err, Tally& tally, std::set<std::wstring>& expected)
{
    const std::vector<std::string> errors = ErrorsFor(err, Narrow(folder.File(name)));
    const bool mustMark = file.parse == Parse::Ok && file.filterTakes;
    const bool mustRefuse = file.parse == Parse::Refused || (file.parse == Parse::Ok && !file.filterTakes);
    if (errors.empty())
    {
        if (mustRefuse)
            return "marked a file that must be refused";
        ++tally.marked;
        if (!mustMark)
        {
            // Mutated at random and taken: whatever marks there are, are marks.
            for (const std::wstring& candidate : FilesIn(folder.Path()))
                if (candidate.rfind(name + L".", 0) == 0 && candidate.size() > name.size() + 1)
                {
                    expected.insert(candidate);
                    for (const std::uint8_t mark : ReadBytes(folder.File(candidate)))
                        if (mark != 127 && mark != 128)
                            return "wrote a byte that is no mark";
                }
            return "";
        }
        // One warning for sizes taken from the file's end, or for a partial frame left out.
        if (ErrorsFor(err, Narrow(folder.File(name)), true).size() != (file.toEnd || file.partialFrame ? 1u : 0u))
            return file.toEnd          ? "marked placeholder sizes to the file's end without one warning"
                   : file.partialFrame ? "left a partial frame out without one warning"
                                       : "warned about a file read as it declares";
        const std::vector<std::wstring> names = MarksNames(name, file.channels.size());
        for (std::size_t c = 0; c < names.size(); ++c)
        {
            expected.insert(names[c]);
            if (ReadBytes(folder.File(names[c])) != ReferenceMarks(file.channels[c]))
                return "wrong marks in " + Narrow(names[c]);
        }
        return "";
    }
    if (mustMark)
        return "refused a file it must mark:" + errors.front();
    for (const std::string& line : errors)
        if (line.size() < 4)
            return "refused without a message";
    if (file.parse == Parse::Ok && errors.front().find(", not marked") == std::string::npos)
        return "refused a well-formed file without the adapter's rule:" + errors.front();
    ++(file.parse == Parse::Ok ? tally.filterRefused : tally.refused);
    return "";
}

} // namespace

TEST(VqxmarkCorpus, MarksOrRefusesEveryBrokenFileAndLeavesNothingBehind)
{
    const std::vector<CorpusFile> corpus =
        MakeWavCorpus(kSeed, {.fieldOddities = 800, .truncations = 100, .randomFiles = 60, .mutations = 300});
    Tally tally;
    for (std::size_t first = 0; first < corpus.size(); first += kFilesPerRun)
    {
        ScratchFolder folder;
        const std::size_t last = std::min(corpus.size(), first + kFilesPerRun);
        std::vector<std::wstring> names, args{L"-j", L"4"};
        std::set<std::wstring> expected;
        for (std::size_t i = first; i < last; ++i)
        {
            names.push_back(std::to_wstring(i) + L"-" + std::wstring(corpus[i].name.begin(), corpus[i].name.end()) +
                            L".wav");
            WriteBytes(folder.File(names.back()), corpus[i].bytes);
            args.push_back(folder.File(names.back()));
            expected.insert(names.back());
        }
        const ToolRun run = RunVqxmark(args, folder.Path(), kRunTimeout);
        ASSERT_FALSE(run.hung) << "files " << first << " to " << last - 1 << " (" << corpus[first].name << "...)";
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << "vqxmark crashed on files " << first << " to " << last - 1 << ": exit code 0x" << std::hex
            << run.exitCode << "\n"
            << run.err;

        bool anyRefused = false;
        for (std::size_t i = first; i < last; ++i)
        {
            ++tally.tried;
            const std::size_t refusedBefore = tally.refused + tally.filterRefused;
            const std::string wrong = Verdict(corpus[i], folder, names[i - first], run.err, tally, expected);
            anyRefused = anyRefused || tally.refused + tally.filterRefused != refusedBefore;
            if (wrong.empty())
                ++tally.held;
            else
                ADD_FAILURE() << corpus[i].name << ": " << wrong;
        }
        EXPECT_EQ(run.exitCode, anyRefused ? 1u : 0u);
        for (const std::wstring& left : FilesIn(folder.Path()))
            EXPECT_TRUE(expected.count(left) != 0) << "left behind: " << Narrow(left);
    }
    std::printf("%zu tried, %zu held (%zu marked, %zu refused by the reader, %zu by the adapter's rule)\n", tally.tried,
                tally.held, tally.marked, tally.refused, tally.filterRefused);
    EXPECT_EQ(tally.held, tally.tried);
}
