#pragma once
// Media types of the four signal families with chosen format fields, built
// without the accessors under test.

#include <cstdint>
#include <vector>

#include <windows.h>

#include "mediatype.h"

enum class TestFamily
{
    Audio,
    Signal2,
    Signal,
    SignalEx,
};

struct SignalTypeFields
{
    TestFamily family = TestFamily::Audio;
    WORD tag = 1;
    WORD channels = 1;
    WORD bits = 16;
    DWORD rate = 1000;
};

// Block alignment and average bytes per second follow from the other fields.
CMediaType MakeSignalType(const SignalTypeFields& fields);

// A copy of mt whose average bytes per second is average (signal, signal-2
// and audio layouts).
CMediaType WithAverageBytesPerSecond(const CMediaType& mt, double average);

// Reads a field of the type's format block (any of the four layouts).
struct SignalFields
{
    WORD tag;
    WORD channels;
    double rate;
    double avgBytesPerSec;
    WORD blockAlign;
    WORD bits;
};
SignalFields ReadSignalFields(const AM_MEDIA_TYPE& mt);

// The values packed little-endian at width bytes each, truncated to it.
std::vector<BYTE> PackValues(const std::vector<std::int64_t>& values, unsigned width);
