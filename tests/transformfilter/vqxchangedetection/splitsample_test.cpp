// Samples larger than the output buffers, as an upstream delivers them from
// another allocator than the one it notified. Where the buffers cannot grow
// (the sink holds one), marked in pieces of whole values, the first mark of
// a discontinuity by the rule for the whole sample, no piece for a stray
// part of a value; behind the signal adapter, whose buffers grow and with
// them the change detection's, every mark exact in whole-sample outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "fakesample.h"
#include "filtergraph.h"
#include "referencemarks.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{

// What a filter's input is handed: bytes, and the discontinuity flag.
struct Delivered
{
    std::vector<BYTE> bytes;
    bool discontinuity;
};

HRESULT Push(IPin* input, const Delivered& delivered)
{
    FakeSample sample(static_cast<long>(delivered.bytes.size()));
    std::copy(delivered.bytes.begin(), delivered.bytes.end(), sample.buffer.begin());
    sample.discontinuity = delivered.discontinuity;
    ComPtr<IMemInputPin> memInput;
    EXPECT_EQ(S_OK, input->QueryInterface(IID_PPV_ARGS(&memInput)));
    return memInput->Receive(&sample);
}

// The ends of stream the graph has queued (completion or abort), without waiting.
std::vector<long> QueuedEnds(FilterGraph& graph)
{
    std::vector<long> codes;
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (graph.events->GetEvent(&code, &param1, &param2, 0) == S_OK)
    {
        graph.events->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT)
            codes.push_back(code);
    }
    return codes;
}

// A sink that keeps the last sample it took, from an allocator of two buffers.
ComPtr<IBaseFilter> MakeHoldingSink(CTestSinkFilter*& sink)
{
    TestSinkOptions options;
    options.holdLastSample = true;
    options.hasRequirements = true;
    options.requirements = {2, 0, 1, 0};
    sink = new CTestSinkFilter(options);
    return Velotra::Adopt(static_cast<IBaseFilter*>(sink));
}

ComPtr<IBaseFilter> MakeBufferedSource(CTestSourceFilter*& source, const CMediaType& type, LONG bufferSize)
{
    const ComPtr<IBaseFilter> filter = MakeSource(source, type, {}, {ReconnectionType(type)});
    source->Options().bufferSize = bufferSize;
    source->Options().endOfStream = false;
    return filter;
}

// Output buffers of 1 to 3 marks that cannot grow, samples of up to 6 values
// with a stray byte after some: each sample's marks come in pieces of whole
// values that fill the buffers, the last holding the rest, none without a mark.
TEST_F(GraphTest, SamplesLargerThanTheOutputBuffersAreMarkedInPiecesOfWholeValues)
{
    const bool discontinuities[] = {true, false, true, true};
    const std::vector<std::vector<std::int64_t>> values = {
        {5, 7, 7, 7, 9, 9}, // a discontinuity whose first two values differ
        {9, 9, -1},
        {3},          // a discontinuity of one value keeps its own mark
        {4, 4, 6, 6}, // a discontinuity whose first two values are equal
    };
    for (const unsigned width : {1u, 2u, 4u})
    {
        for (const LONG capacity : {1L, 2L, 3L})
        {
            SCOPED_TRACE(testing::Message() << width << "-byte values, " << capacity << " marks per buffer");
            CTestSourceFilter* source = nullptr;
            CTestSinkFilter* sink = nullptr;
            FilterGraph graph;
            const CMediaType type = MakeSignalType({TestFamily::Audio, kTagB370, 1, WORD(width * 8), kTestRate});
            const ComPtr<IBaseFilter> sourceFilter = MakeBufferedSource(source, type, capacity * LONG(width));
            const ComPtr<IBaseFilter> sinkFilter = MakeHoldingSink(sink);
            const ComPtr<IBaseFilter> filter = CreateChangeDetection();
            graph.AddChain(sourceFilter.Get(), source->Pin(), filter.Get(), sinkFilter.Get(), sink->Pin());
            ASSERT_TRUE(SUCCEEDED(graph.control->Run()));

            // A first value, whose output sample the sink keeps.
            ReferenceMarker reference;
            const Delivered first{PackValues({0}, width), false};
            reference.Mark(first.bytes, width, false);
            EXPECT_EQ(S_OK, Push(PinOf(filter.Get(), PINDIR_INPUT).Get(), first));
            for (size_t i = 0; i < values.size(); ++i)
            {
                Delivered delivered{PackValues(values[i], width), discontinuities[i]};
                if (width > 1 && i % 2 == 0)
                    delivered.bytes.push_back(0x55); // a stray part of a value
                const std::vector<BYTE> marks = reference.Mark(delivered.bytes, width, delivered.discontinuity);
                sink->ClearRecords();
                EXPECT_EQ(S_OK, Push(PinOf(filter.Get(), PINDIR_INPUT).Get(), delivered)) << "sample " << i;

                std::vector<BYTE> received;
                const std::vector<ReceivedSample> pieces = sink->Samples();
                EXPECT_EQ((marks.size() + capacity - 1) / capacity, pieces.size()) << "sample " << i;
                for (size_t p = 0; p < pieces.size(); ++p)
                {
                    EXPECT_EQ(std::min<size_t>(capacity, marks.size() - p * capacity), pieces[p].data.size())
                        << "sample " << i << ", piece " << p;
                    received.insert(received.end(), pieces[p].data.begin(), pieces[p].data.end());
                }
                EXPECT_EQ(marks, received) << "sample " << i;
            }
            EXPECT_TRUE(QueuedEnds(graph).empty()) << "no abort, no completion";
            EXPECT_EQ(S_OK, graph.control->Stop());
        }
    }
}

// A 4095-byte allocator notified, 8192-byte samples delivered: the adapter's
// buffers (the change detection's input allocator) grow to hold them, and
// the change detection's with them; every value is marked exactly, each
// sample's marks in one output sample.
TEST_F(GraphTest, SamplesLargerThanTheNotifiedAllocatorGrowTheBuffersBehindTheAdapter)
{
    constexpr LONG kNotified = 4095;
    constexpr size_t kSampleValues = 4096;
    constexpr int kSamples = 25;
    const CMediaType type = MakeSignalType({TestFamily::Audio, 1, 1, 16, kTestRate});
    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    const ComPtr<IBaseFilter> sourceFilter = MakeBufferedSource(source, type, kNotified);
    ComPtr<IBaseFilter> adapter;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&adapter)));
    const ComPtr<IBaseFilter> marker = CreateChangeDetection();
    const ComPtr<IBaseFilter> sinkFilter = MakeSink(sink);
    graph.Add(sourceFilter.Get(), L"source");
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(marker.Get(), L"change detection");
    graph.Add(sinkFilter.Get(), L"sink");
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), PinOf(marker.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(marker.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));

    std::mt19937 random(4095);
    ReferenceMarker reference;
    std::vector<BYTE> expected;
    for (int i = 0; i < kSamples; ++i)
    {
        std::vector<std::int64_t> values(kSampleValues);
        for (std::int64_t& v : values)
            v = random() % 4 == 0 ? std::int64_t(random() % 3) - 1 : 0x0101 * std::int64_t(random() % 3);
        Delivered delivered{PackValues(values, 2), i == 0};
        const std::vector<BYTE> marks = reference.Mark(delivered.bytes, 2, delivered.discontinuity);
        expected.insert(expected.end(), marks.begin(), marks.end());
        ASSERT_EQ(S_OK, Push(PinOf(adapter.Get(), PINDIR_INPUT).Get(), delivered)) << "sample " << i;
    }
    std::vector<BYTE> received;
    for (const ReceivedSample& r : sink->Samples())
    {
        EXPECT_EQ(kSampleValues, r.data.size());
        received.insert(received.end(), r.data.begin(), r.data.end());
    }
    ASSERT_EQ(expected.size(), received.size());
    EXPECT_TRUE(expected == received) << std::mismatch(expected.begin(), expected.end(), received.begin()).first -
                                             expected.begin()
                                      << ": the first wrong mark";
    EXPECT_TRUE(QueuedEnds(graph).empty()) << "no abort, no completion";
    EXPECT_EQ(S_OK, graph.control->Stop());
}

} // namespace
