#pragma once
// The recording's own values in the frames the source plays: the one reading
// that the plot and the events share, so that both show what the file holds
// whatever the signal adapter gives the filter (which marks codes and bit
// patterns). Signed PCM, the signal formats and raw files as signed integers;
// unsigned 8-bit PCM as stored (0 to 255); float as its number; mu-law and
// A-law decoded to their linear 16-bit value for the plot, and as their 8-bit
// codes in the events, which is what the marks compare (0x7F and 0xFF both
// decode to 0 in mu-law, and are two values to the marks).

#include "input/signalformat.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

struct SignalValues
{
    enum class Kind
    {
        Signed,   // signed PCM (24-bit included), the signal formats, raw files
        Unsigned, // 8-bit PCM
        Float,    // 32-bit IEEE float
        MuLaw,    // G.711 mu-law codes
        ALaw,     // G.711 A-law codes
    };
    Kind kind = Kind::Signed;
    unsigned valueBytes = 2; // 1, 2, 3 or 4
    unsigned frameBytes = 2; // of a frame the source plays, at least valueBytes
    unsigned offset = 0;     // of the channel's value in a frame

    // The value at p (the channel's value, not its frame) as a number to draw:
    // mu-law and A-law decoded to linear; a float NaN or infinity as it is.
    double Level(const BYTE* p) const;
    // Appends the value at p as the events list it: integers, the 8-bit code
    // of mu-law and A-law, a float's shortest decimal ("-0" for -0.0, a NaN
    // as nan(0xBITS), since NaNs of other bits are other values to the marks).
    void AppendText(std::string& text, const BYTE* p) const;
    // What the plot's axis shows, for its caption; empty for plain integers.
    const char* LevelCaption() const;
};

// The values of channel (0-based) of a file of that format, in frames of frameBytes.
SignalValues SignalValuesOf(const SignalFormat& format, unsigned channel, unsigned frameBytes);

// G.711 expansion of an 8-bit code to its linear value on the 16-bit scale
// (mu-law -32124 to 32124, A-law -32256 to 32256).
std::int16_t MuLawToLinear(BYTE code);
std::int16_t ALawToLinear(BYTE code);

} // namespace Velotra::Mark
