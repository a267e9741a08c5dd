#pragma once
// A framework sink with one input pin that records what arrives. It counts
// as a renderer for the graph and reports EC_COMPLETE at end of stream as a
// renderer does: while running, and on every Run until it stops or flushes,
// for an end of stream that arrived while it was paused (a source pushes
// from Pause) or before a Pause and Run (the graph's Run forgets the
// completions sent before it).

#include <memory>
#include <vector>

#include <wrl/client.h>

#include "testrendererfilter.h"
#include "testsinkpin.h"
#include "uniqueresource.h"

struct TestSinkOptions
{
    std::vector<CMediaType> accept; // empty: every media type
    DWORD receiveDelayMs = 0;       // time spent in each Receive
    // One Receive, the one after this many samples, spends stallMs: a
    // downstream that holds its source's thread up once.
    std::size_t stallAfterSamples = 0;
    DWORD stallMs = 0;
    bool recordData = true;       // false: record each sample without a copy of its bytes
    bool hasRequirements = false; // answer GetAllocatorRequirements with requirements
    ALLOCATOR_PROPERTIES requirements{};
    // >= 0: the pin's allocator grants buffers of at most this many bytes;
    // capReportsRequest: it says it granted what it was asked for.
    LONG allocatorCap = -1;
    bool capReportsRequest = false;
    // Keep the last sample until the next arrives or the pin stops, as a
    // renderer keeps what it shows: its allocator cannot take new properties meanwhile.
    bool holdLastSample = false;
    // Set: the allocator the pin offers (GetAllocator), instead of its own.
    Microsoft::WRL::ComPtr<IMemAllocator> allocator;
};

// One sample as the sink received it.
struct ReceivedSample
{
    std::vector<BYTE> data;
    LONG bufferSize = 0;   // GetSize of the sample's buffer
    DWORD sampleFlags = 0; // AM_SAMPLE_* as the kit recorded them
    DWORD typeSpecificFlags = 0;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    DWORD streamId = AM_STREAM_MEDIA;
    bool hasMediaTime = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    std::vector<BYTE> propertyBlock;
    std::shared_ptr<CMediaType> mediaType; // the type change the sample carried, if any
    bool hasScale = false;                 // the sample answers IVqxMediaSample
    double scale1 = 0;
    double scale2 = 0;
    DWORD threadId = 0;
    FILTER_STATE state = State_Stopped;
    LONGLONG arrivalCounter = 0; // QueryPerformanceCounter at Receive
};

struct ReceivedSegment
{
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
};

// {6B1F4A10-5D3C-4E8B-9C11-2A7E40B1D002}
inline constexpr GUID CLSID_VqxTestSink = {
    0x6b1f4a10, 0x5d3c, 0x4e8b, {0x9c, 0x11, 0x2a, 0x7e, 0x40, 0xb1, 0xd0, 0x02}};

class CTestSinkFilter : public CTestRendererFilter<CTestSinkFilter, CTestSinkPin>
{
public:
    // The object starts with one reference, held by the creator.
    explicit CTestSinkFilter(TestSinkOptions options = {});

    // Waits for a Receive in progress, as a renderer does: once Stop returns
    // no sample is taken.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    const TestSinkOptions& Options() const { return m_options; }

    // Records, safe to read while streaming.
    std::vector<ReceivedSample> Samples() const;
    size_t SampleCount() const;
    int EndOfStreamCount() const;
    int BeginFlushCount() const;
    int EndFlushCount() const;
    std::vector<ReceivedSegment> Segments() const;
    void ClearRecords();
    // Signalled at every end of stream.
    HANDLE EndOfStreamEvent() const { return m_endOfStream.Get(); }
    // Waits until count samples arrived or timeout passed.
    bool WaitForSamples(size_t count, DWORD timeoutMs) const;

    // Called by the pin.
    void RecordSample(ReceivedSample sample);
    void RecordEndOfStream();
    void RecordFlush(bool begin);
    void RecordSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    FILTER_STATE State() const { return m_State; }

    ~CTestSinkFilter() override;

private:
    TestSinkOptions m_options;
    mutable CCritSec m_recordLock; // the records, apart from the filter's locks
    std::vector<ReceivedSample> m_samples;
    std::vector<ReceivedSegment> m_segments;
    int m_endOfStreams = 0;
    int m_beginFlushes = 0;
    int m_endFlushes = 0;
    // Completion lock, a leaf: the end of stream (streaming thread) and the
    // state changes (application thread) decide together when EC_COMPLETE goes.
    CCritSec m_completionLock;
    bool m_running = false;
    bool m_atEndOfStream = false; // until the pin stops or flushes
    Velotra::UniqueHandle m_endOfStream;
    Velotra::UniqueHandle m_sampleArrived;
};
