#pragma once
// The live command lines of vqxmark:
//   vqxmark --list-devices
//   vqxmark --capture [DEVICE] [--duration SECONDS] [-o MARKS] [--events FILE|-]
//           [--plot FILE.svg] [--json] [-q]
// DEVICE: an index from --list-devices, an endpoint id, or a part of a
// friendly name; the default capture endpoint when omitted. Options with a
// value take it as the next argument or after "=".

#include <span>
#include <string>
#include <vector>

namespace Velotra::Mark
{
struct LiveOptions
{
    bool listDevices = false;
    bool capture = false;
    std::wstring device; // as given; empty: the default endpoint
    double duration = 0; // seconds; 0: until Ctrl+C
    std::wstring output; // -o: the marks file (default capture.marks)
    std::wstring events; // --events: CSV of the changes ("-": standard output)
    std::wstring plot;   // --plot: needs --duration (the picture's time axis)
    bool json = false;   // --json: the summary as JSON on standard output
    bool quiet = false;  // -q: no progress line, no summary
};

// True when the arguments ask for a live command.
bool IsLiveCommand(std::span<const std::wstring> args);
// Parses them; a wrong command line raises with a text saying what is wrong.
LiveOptions ParseLiveOptions(std::span<const std::wstring> args);
} // namespace Velotra::Mark
