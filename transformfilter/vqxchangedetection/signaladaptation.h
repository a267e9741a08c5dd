#pragma once
// What the signal adapter makes of an input type: the value mapping and the
// channel it takes, the one-channel type it offers the change detection, and
// the format named in words, or the refusal that names the format. The
// adapter and the vqxmark tool share this one verdict.

#include <string>

#include <windows.h>
#include <strmif.h>

#include "mediatype.h"
#include "signalmapping.h"
#include "vqxinterfaces.h"

namespace Velotra::SignalAdaptation
{

// The channels the adapter can be set to pick, counted from 1.
inline constexpr ULONG kFirstChannel = VQX_ADAPTER_FIRST_CHANNEL;
inline constexpr ULONG kLastChannel = VQX_ADAPTER_LAST_CHANNEL;

struct Adaptation
{
    bool accepted = false;
    std::wstring refusal;   // names the format and the rule, empty when accepted
    std::wstring format;    // "24-bit PCM (extensible)", "32-bit float", "IMA ADPCM", ...
    WORD outputBits = 0;    // the width of the values the change detection is given
    bool unchanged = false; // the change detection takes the input as it is: its values pass on as sent
    SignalMapping::Layout layout;
    CMediaType output; // the one-channel type offered downstream
};

// The adaptation of input for the given channel (from 1). Reads only the
// GUIDs and the format block fields of the type's family.
Adaptation Adapt(const AM_MEDIA_TYPE& input, ULONG channel);

// A format as a person names it: "24-bit PCM", "32-bit float", "8-bit
// mu-law", "16-bit tag 0xB370", "IMA ADPCM", "format tag 0x1234"; with
// " (extensible)" for a WAVE_FORMAT_EXTENSIBLE block's sub-format.
std::wstring FormatName(WORD tag, WORD bits, bool extensible);

// For a file whose format block the values cannot be read from (a
// compressed format's block alignment): the refusal that names a format tag
// of no values the adapter maps, as Adapt words it; empty for the tags of
// the formats it maps.
std::wstring RefusalOfTag(WORD tag, WORD bits, bool extensible);

} // namespace Velotra::SignalAdaptation
