#pragma once
// What the test source pushes: samples with chosen data, times, flags, stream
// ids and media types, and the stream events between them.

#include <memory>
#include <vector>

#include <windows.h>
#include <strmif.h>

#include "mediatype.h"

struct TestScriptItem
{
    enum class Kind
    {
        Sample,
        NewSegment,
        Flush, // begin and end flush, back to back
    };
    Kind kind = Kind::Sample;

    // Kind::Sample
    std::vector<BYTE> data;
    bool timeValid = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    bool syncPoint = false;
    bool preroll = false;
    DWORD streamId = AM_STREAM_MEDIA;
    std::shared_ptr<CMediaType> mediaType; // an in-stream type change when set
    std::vector<BYTE> propertyBlock;       // set through IVqxMediaSample when not empty

    // Kind::NewSegment
    REFERENCE_TIME segmentStart = 0;
    REFERENCE_TIME segmentStop = 0;
    double rate = 1.0;

    static TestScriptItem Sample(std::vector<BYTE> bytes)
    {
        TestScriptItem item;
        item.data = std::move(bytes);
        return item;
    }
    static TestScriptItem Segment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
    {
        TestScriptItem item;
        item.kind = Kind::NewSegment;
        item.segmentStart = start;
        item.segmentStop = stop;
        item.rate = rate;
        return item;
    }
    static TestScriptItem FlushItem()
    {
        TestScriptItem item;
        item.kind = Kind::Flush;
        return item;
    }
};

using TestScript = std::vector<TestScriptItem>;
