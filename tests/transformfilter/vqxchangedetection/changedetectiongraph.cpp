/*
 * Prepares what the graph tests run and compare against: the filter, the types it takes, seeded
 * sample streams paired with their expected marks, and a check of the output type.
 * ForEachAcceptedRun gives each entry of kAcceptedTypes a new graph, has AddAcceptedRun put a
 * scripted source and the filter in it, and leaves the pins for the body to connect. The raw
 * source and sink pointers handed out here hold no reference, so the graph or the returned ComPtr
 * must outlive their use.
 */
#include "changedetectiongraph.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "filtergraph.h"
#include "moduleexport.h"
#include "referencemarks.h"
#include "testsinkfilter.h"
#include "testsourcefilter.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

void GraphTest::TearDown()
{
    // A null handle means the module is not loaded, so there is nothing to ask. GetModuleHandleW
    // takes no reference, so the check does not itself keep the module loaded.
    if (HMODULE module = GetModuleHandleW(L"VqxChangeDetection.dll"))
    {
        const auto canUnload = CanUnloadNowOf(module);
        ASSERT_NE(nullptr, canUnload);
        EXPECT_EQ(S_OK, canUnload()) << "an object of the filter's module is still alive";
    }
    ComponentTest::TearDown();
}

ComPtr<IBaseFilter> GraphTest::CreateChangeDetection()
{
    ComPtr<IBaseFilter> filter;
    // A failure is recorded and a null pointer returned, because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    return filter;
}

// Values repeat often and visit the extremes of their width, so that both
// marks and the sign extension are exercised.
Stream MakeStream(unsigned width, std::uint32_t seed, int samples)
{
    std::mt19937 random(seed);
    const std::int32_t low = width == 1 ? -128 : width == 2 ? -32768 : INT32_MIN;
    const std::int32_t high = width == 1 ? 127 : width == 2 ? 32767 : INT32_MAX;
    const std::int32_t candidates[] = {low, -1, 0, 1, high, low + 1, high - 1};
    Stream stream;
    ReferenceMarker reference;
    std::int32_t value = 0;
    for (int i = 0; i < samples; ++i)
    {
        // Of every 40 samples, number 5 is empty and number 6 holds a single value, so the
        // previous value must survive an empty sample; the others hold 0 to 699 values.
        const size_t count = i % 40 == 5 ? 0 : i % 40 == 6 ? 1 : random() % 700;
        std::vector<std::int64_t> values;
        for (size_t v = 0; v < count; ++v)
        {
            // Half the values are candidates, a sixth are random over the width, and the remaining
            // third repeat the value before, also across samples. At width 4 the divisor 2u * high
            // + 2u would wrap to 0, hence the separate branch; at width 1 it is 256, which gives
            // -128 to 127.
            if (random() % 2 == 0)
                value = candidates[random() % std::size(candidates)];
            else if (random() % 3 == 0)
                value = width == 4 ? static_cast<std::int32_t>(random())
                                   : static_cast<std::int32_t>(low + std::int32_t(random() % (2u * high + 2u)));
            values.push_back(value);
        }
        std::vector<BYTE> bytes = PackValues(values, width);
        if (width > 1 && i % 17 == 3)
            bytes.push_back(0x5A);
        TestScriptItem item = TestScriptItem::Sample(bytes);
        item.discontinuity = i == 0 || random() % 25 == 0;
        item.timeValid = true;
        item.start = REFERENCE_TIME(i) * 10000;
        item.stop = item.start + 10000;
        // One marker takes the samples in order, with any odd trailing byte included, so it sees
        // the same bytes as the filter.
        stream.marks.push_back(reference.Mark(bytes, width, item.discontinuity));
        stream.script.push_back(std::move(item));
    }
    return stream;
}

// The order sets the seeds in ForEachAcceptedRun: from firstSeed 1 the first entry gets 1 and the
// last 10, so an entry inserted between them changes the streams of those after it.
const std::vector<AcceptedType> kAcceptedTypes = {
    {"audio PCM 16-bit", {TestFamily::Audio, 1, 1, 16, kTestRate}},
    {"audio 0xB370 8-bit", {TestFamily::Audio, kTagB370, 1, 8, kTestRate}},
    {"audio 0xB370 16-bit", {TestFamily::Audio, kTagB370, 1, 16, kTestRate}},
    {"audio 0xB370 32-bit", {TestFamily::Audio, kTagB370, 1, 32, kTestRate}},
    {"signal 8-bit", {TestFamily::Signal, kTagB380, 1, 8, kTestRate}},
    {"signal 16-bit", {TestFamily::Signal, kTagB380, 1, 16, kTestRate}},
    {"signal 32-bit", {TestFamily::Signal, kTagB380, 0, 32, kTestRate}},
    {"signal-2 8-bit", {TestFamily::Signal2, kTagB370, 1, 8, kTestRate}},
    {"signal-2 16-bit", {TestFamily::Signal2, kTagB370, 1, 16, kTestRate}},
    {"signal-2 32-bit", {TestFamily::Signal2, kTagB370, 1, 32, kTestRate}},
};

CMediaType ReconnectionType(const CMediaType& input)
{
    const SignalFields fields = ReadSignalFields(input);
    return WithAverageBytesPerSecond(input, fields.rate * fields.channels);
}

ComPtr<IBaseFilter> MakeSource(CTestSourceFilter*& source, const CMediaType& type, TestScript script,
                               std::vector<CMediaType> alsoAccept)
{
    TestSourceOptions options;
    options.alsoAccept = std::move(alsoAccept);
    source = new CTestSourceFilter(type, std::move(script), options);
    return Velotra::Adopt(static_cast<IBaseFilter*>(source));
}

ComPtr<IBaseFilter> MakeSink(CTestSinkFilter*& sink)
{
    sink = new CTestSinkFilter();
    return Velotra::Adopt(static_cast<IBaseFilter*>(sink));
}

ComPtr<IVqxStreamDescription> DescriptionOf(IUnknown* pin)
{
    ComPtr<IVqxPin> vqxPin;
    ComPtr<IVqxStreamDescription> description;
    if (SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&vqxPin))))
        vqxPin->GetStreamDescription(&description);
    return description;
}

double Slot(IVqxStreamDescription* description, HRESULT (IVqxStreamDescription::*get)(double*))
{
    // The result code is dropped, so -1 stands for a getter that wrote nothing; no test expects
    // that value.
    double value = -1;
    (description->*get)(&value);
    return value;
}

void ExpectOutputType(const CMediaType& output, const CMediaType& input)
{
    EXPECT_EQ(input.majortype, output.majortype);
    EXPECT_EQ(input.subtype, output.subtype);
    EXPECT_EQ(input.formattype, output.formattype);
    const SignalFields in = ReadSignalFields(input);
    const SignalFields out = ReadSignalFields(output);
    // PCM input with tag 1 also comes out as 0xB370.
    EXPECT_EQ(input.formattype == FORMAT_VqxSignal ? kTagB380 : kTagB370, out.tag);
    EXPECT_EQ(in.channels, out.channels);
    EXPECT_EQ(in.rate, out.rate);
    EXPECT_EQ(8, out.bits);
    EXPECT_EQ(in.channels, out.blockAlign);
    EXPECT_EQ(in.rate * in.channels, out.avgBytesPerSec);
}

AcceptedRun AddAcceptedRun(FilterGraph& graph, const AcceptedType& accepted, std::uint32_t seed)
{
    AcceptedRun run;
    run.input = MakeSignalType(accepted.fields);
    run.stream = MakeStream(accepted.fields.bits / 8, seed);
    graph.Add(MakeSource(run.source, run.input, run.stream.script, {ReconnectionType(run.input)}).Get(), L"source");
    run.filter = Create(CLSID_VqxChangeDetection);
    if (run.filter)
        graph.Add(run.filter.Get(), L"change detection");
    return run;
}

void ForEachAcceptedRun(std::uint32_t firstSeed,
                        const std::function<void(FilterGraph&, const AcceptedType&, const AcceptedRun&)>& body)
{
    std::uint32_t seed = firstSeed;
    for (const AcceptedType& accepted : kAcceptedTypes)
    {
        SCOPED_TRACE(accepted.name);
        FilterGraph graph;
        // The run is declared after the graph and released before it, so nothing of one type is
        // held when the next begins. A failed ASSERT in body leaves body only, and the loop goes
        // on.
        const AcceptedRun run = AddAcceptedRun(graph, accepted, seed++);
        EXPECT_TRUE(run.filter);
        if (run.filter)
            body(graph, accepted, run);
    }
}
