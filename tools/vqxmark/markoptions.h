#pragma once
// The command line of vqxmark:
//   vqxmark INPUT... [-o MARKS] [-j N] [--raw --bits 8|16|32 --rate R]
//           [--channel N] [--plot FILE.svg] [--quiet | --json] [--demo]
//           [--shard K/N | --join]

#include "signalreader.h"

#include <span>
#include <string>
#include <vector>

namespace Velotra::Mark
{

struct MarkOptions
{
    std::vector<std::wstring> inputs;
    std::wstring output; // -o: the marks file of the one input
    unsigned jobs = 0;   // -j: graphs at once; 0 = one per processor
    bool raw = false;    // --raw with --bits and --rate
    RawInput rawInput;
    std::wstring plot;    // --plot
    unsigned channel = 0; // --channel N: only that channel (from 1); 0: every channel
    bool quiet = false;   // --quiet: no progress line, no summary
    bool json = false;    // --json: the summaries as one JSON document on stdout
    bool demo = false;    // --demo: the built-in example
    unsigned shard = 0;   // --shard K/N: only the K-th (from 1) of N shares, into part files
    unsigned shards = 0;
    bool join = false;    // --join: the part files of the shards joined into the marks files
    bool help = false;    // -h, --help
    bool version = false; // --version
};

// Parses the arguments after the program name. A wrong command line raises
// with a text that says what is wrong.
MarkOptions ParseMarkOptions(std::span<const std::wstring> args);

// The usage text printed by --help and after a wrong command line.
const wchar_t* UsageText();

// Where the marks of an input go: -o for the one input, else INPUT.marks;
// channel N (from 1) of a file of several channels: INPUT.chN.marks unless
// -o names the one channel's file.
std::wstring MarksPathFor(const MarkOptions& options, const std::wstring& input, unsigned channel = 0);

} // namespace Velotra::Mark
