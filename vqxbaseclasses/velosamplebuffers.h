#pragma once
// The bytes a filter's Transform reads and the room it writes, taken from its
// two samples with the checks every transform makes before it touches them.
// No lock; the streaming thread, inside the transform's Receive.

#include <span>

#include <windows.h>
#include <strmif.h>

#include "diagnostics/codelocation.h"

namespace Velotra::SampleBuffers
{
struct Buffers
{
    std::span<const BYTE> input; // the input's data: its actual length
    std::span<BYTE> output;      // the output's whole buffer
};

// Fills buffers from in and out. A length that is negative (E_INVALIDARG) or
// past the input's buffer (VFW_E_BUFFER_OVERFLOW), or a failing GetPointer,
// is located at where (the caller's Transform) and returned. A sample
// without a buffer holds nothing and has no room, whatever its sizes claim.
HRESULT Open(const CodeLocation& where, IMediaSample* in, IMediaSample* out, Buffers& buffers);
} // namespace Velotra::SampleBuffers
