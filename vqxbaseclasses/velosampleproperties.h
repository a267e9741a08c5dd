#pragma once
// The copy of sample properties from a received sample to the output sample
// made from it: flags, times, media times and the framework's property block.
// No lock; the streaming thread, inside the transform's Receive.

#include <windows.h>
#include <strmif.h>

#include "vqxinterfaces.h"

namespace Velotra::SampleProperties
{
// in: the properties the input pin recorded for source. Returns the result of
// the last write that counts (the IMediaSample2 write, or the property block).
HRESULT Copy(const AM_SAMPLE2_PROPERTIES& in, IMediaSample* source, IMediaSample* destination);

// The same, for a caller that already holds destination's IVqxMediaSample
// (destinationVqx; NULL when destination has none).
HRESULT Copy(const AM_SAMPLE2_PROPERTIES& in, IMediaSample* source, IMediaSample* destination,
             IVqxMediaSample* destinationVqx);
} // namespace Velotra::SampleProperties
