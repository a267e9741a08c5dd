#pragma once
// The media type the tool's source offers for a signal file, and the rule
// for the one reconnection type it also takes.

#include "input/signalformat.h"

#include "streams.h"

namespace Velotra::Mark
{

// One channel of the file, or with frames its whole frames (every channel,
// for the signal adapter): WAV files in the audio family (a WAVEFORMATEX
// with the file's plain tag, rate and bits), raw files in the signal family,
// tag 0xB380. Returns E_INVALIDARG when the rate's bytes per second do not
// fit in 32 bits, E_OUTOFMEMORY when the block cannot be allocated.
HRESULT BuildSignalMediaType(const SignalFormat& format, CMediaType& type, bool frames = false);

// True for the offered type itself and for the offered type carrying the
// 8-bit average bytes per second (rate x channels): the type the change
// filter asks its upstream pin to reconnect with. The data is the same
// either way; only the rate field the filter keeps consistent differs.
bool IsAcceptedSourceType(const CMediaType& offered, const AM_MEDIA_TYPE& proposed);

} // namespace Velotra::Mark
