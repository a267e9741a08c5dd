// The filter, created from its registered module, in the platform's graph
// manager: every accepted input type marked end to end with the input
// reconnected to the output's rate, the output type and scale, the stream
// description handed downstream, the platform's WAVE parser upstream, and
// refused types.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <oleauto.h>
#include <qedit.h>
#include <wrl/client.h>

#include "filtergraph.h"
#include "frameworktest.h"
#include "referencemarks.h"
#include "samplerecorder.h"
#include "signaltypes.h"
#include "stockfilters.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "velocomptr.h"
#include "vqxinterfaces.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr double kScale = 0.0078125;
constexpr WORD kB370 = 0xB370;
constexpr WORD kB380 = 0xB380;
constexpr DWORD kRate = 2000;

using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

// Framework tests whose graphs hold the filter from its registered module;
// the module must have no object left when a test ends.
class GraphTest : public ComponentTest
{
protected:
    void TearDown() override
    {
        if (HMODULE module = GetModuleHandleW(L"VqxChangeDetection.dll"))
        {
            const auto canUnload =
                reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
            ASSERT_NE(nullptr, canUnload);
            EXPECT_EQ(S_OK, canUnload()) << "an object of the filter's module is still alive";
        }
        ComponentTest::TearDown();
    }

    static ComPtr<IBaseFilter> CreateChangeDetection()
    {
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(S_OK,
                  CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
        return filter;
    }
};

std::vector<BYTE> Pack(const std::vector<std::int32_t>& values, unsigned width)
{
    std::vector<BYTE> bytes;
    for (std::int32_t value : values)
        for (unsigned b = 0; b < width; ++b)
            bytes.push_back(static_cast<BYTE>(static_cast<std::uint32_t>(value) >> (8 * b)));
    return bytes;
}

// Several hundred samples of varied lengths (empty and single values among
// them, some with a trailing part of a value) with discontinuities, and the
// marks each must get. Values repeat often and visit the extremes of their
// width, so that both marks and the sign extension are exercised.
struct Stream
{
    TestScript script;
    std::vector<std::vector<BYTE>> marks;
};

Stream MakeStream(unsigned width, std::uint32_t seed, int samples = 320)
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
        const size_t count = i % 40 == 5 ? 0 : i % 40 == 6 ? 1 : random() % 700;
        std::vector<std::int32_t> values;
        for (size_t v = 0; v < count; ++v)
        {
            if (random() % 2 == 0)
                value = candidates[random() % std::size(candidates)];
            else if (random() % 3 == 0)
                value = width == 4 ? static_cast<std::int32_t>(random())
                                   : static_cast<std::int32_t>(low + std::int32_t(random() % (2u * high + 2u)));
            values.push_back(value);
        }
        std::vector<BYTE> bytes = Pack(values, width);
        if (width > 1 && i % 17 == 3)
            bytes.push_back(0x5A);
        TestScriptItem item = TestScriptItem::Sample(bytes);
        item.discontinuity = i == 0 || random() % 25 == 0;
        item.timeValid = true;
        item.start = REFERENCE_TIME(i) * 10000;
        item.stop = item.start + 10000;
        stream.marks.push_back(reference.Mark(bytes, width, item.discontinuity));
        stream.script.push_back(std::move(item));
    }
    return stream;
}

struct AcceptedType
{
    const char* name;
    SignalTypeSpec spec;
};

const AcceptedType kAccepted[] = {
    {"audio PCM 16-bit", {TestFamily::Audio, 1, 1, 16, kRate}},
    {"audio 0xB370 8-bit", {TestFamily::Audio, kB370, 1, 8, kRate}},
    {"audio 0xB370 16-bit", {TestFamily::Audio, kB370, 1, 16, kRate}},
    {"audio 0xB370 32-bit", {TestFamily::Audio, kB370, 1, 32, kRate}},
    {"signal 8-bit", {TestFamily::Signal, kB380, 1, 8, kRate}},
    {"signal 16-bit", {TestFamily::Signal, kB380, 1, 16, kRate}},
    {"signal 32-bit", {TestFamily::Signal, kB380, 0, 32, kRate}},
    {"signal-2 8-bit", {TestFamily::Signal2, kB370, 1, 8, kRate}},
    {"signal-2 16-bit", {TestFamily::Signal2, kB370, 1, 16, kRate}},
    {"signal-2 32-bit", {TestFamily::Signal2, kB370, 1, 32, kRate}},
};

// What the filter asks of its upstream pin once the output is connected:
// the input type at the 8-bit output's average bytes per second.
CMediaType ReconnectionType(const CMediaType& input)
{
    const SignalFields fields = ReadSignalFields(input);
    return WithAverageBytesPerSecond(input, fields.rate * fields.channels);
}

// A source offering the type and taking the filter's reconnection type.
ComPtr<IBaseFilter> MakeSource(CTestSourceFilter*& source, const CMediaType& type, TestScript script,
                               std::vector<CMediaType> alsoAccept = {})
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

double Slot(IVqxStreamDescription* description, HRESULT (STDMETHODCALLTYPE IVqxStreamDescription::*get)(double*))
{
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
    EXPECT_EQ(input.formattype == FORMAT_VqxSignal ? kB380 : kB370, out.tag);
    EXPECT_EQ(in.channels, out.channels);
    EXPECT_EQ(in.rate, out.rate);
    EXPECT_EQ(8, out.bits);
    EXPECT_EQ(in.channels, out.blockAlign);
    EXPECT_EQ(in.rate * in.channels, out.avgBytesPerSec);
}

TEST_F(GraphTest, EveryAcceptedTypeIsMarkedEndToEndIntoTheFrameworkSink)
{
    std::uint32_t seed = 1;
    for (const AcceptedType& accepted : kAccepted)
    {
        SCOPED_TRACE(accepted.name);
        const CMediaType input = MakeSignalType(accepted.spec);
        const CMediaType reconnected = ReconnectionType(input);
        const unsigned width = accepted.spec.bits / 8;
        const Stream stream = MakeStream(width, seed++);

        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        graph.Add(MakeSource(source, input, stream.script, {reconnected}).Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");
        graph.Add(MakeSink(sink).Get(), L"sink");

        // A description upstream for the filter to hand on.
        ASSERT_EQ(S_OK, source->Pin()->DescriptionOp12(L"upstream"));
        ASSERT_EQ(S_OK, source->Pin()->DescriptionOp6(5.0));

        const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
        const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);
        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), filterIn.Get()));
        ASSERT_EQ(S_OK, graph.Connect(filterOut.Get(), sink->Pin()));

        // Wider inputs were reconnected to the rate of the marks.
        EXPECT_TRUE(ConnectionType(filterIn.Get()) == (width == 1 ? input : reconnected));
        ExpectOutputType(ConnectionType(sink->Pin()), input);

        const ComPtr<IVqxStreamDescription> description = DescriptionOf(static_cast<IPin*>(sink->Pin()));
        ASSERT_TRUE(description);
        EXPECT_EQ(kScale, Slot(description.Get(), &IVqxStreamDescription::DescriptionOp1));
        EXPECT_EQ(kScale, Slot(description.Get(), &IVqxStreamDescription::DescriptionOp3));
        EXPECT_EQ(5.0, Slot(description.Get(), &IVqxStreamDescription::DescriptionOp5));
        LONG slot = -1;
        EXPECT_EQ(S_OK, description->DescriptionOp17(&slot));
        EXPECT_EQ(0, slot);
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, description->DescriptionOp11(&text));
        EXPECT_STREQ(L"upstream", text);
        SysFreeString(text);
        ComPtr<IVqxDescriptionExtension1> extension1;
        ASSERT_EQ(S_OK, description.As(&extension1));
        LONG entry = -1;
        EXPECT_EQ(S_OK, extension1->Extension1Op7(0, &entry));
        EXPECT_EQ(1, entry);

        graph.RunToCompletion();

        const std::vector<ReceivedSample> received = sink->Samples();
        ASSERT_EQ(stream.script.size(), received.size());
        for (size_t i = 0; i < received.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            EXPECT_EQ(stream.marks[i], received[i].data);
            EXPECT_TRUE(received[i].hasScale);
            EXPECT_EQ(kScale, received[i].scale1);
            EXPECT_EQ(kScale, received[i].scale2);
            EXPECT_EQ(stream.script[i].discontinuity, (received[i].sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
            EXPECT_EQ(stream.script[i].start, received[i].start);
        }
    }
}

TEST_F(GraphTest, EveryAcceptedTypeIsMarkedEndToEndThroughTheSampleGrabber)
{
    std::uint32_t seed = 100;
    for (const AcceptedType& accepted : kAccepted)
    {
        SCOPED_TRACE(accepted.name);
        const CMediaType input = MakeSignalType(accepted.spec);
        const Stream stream = MakeStream(accepted.spec.bits / 8, seed++);

        CTestSourceFilter* source = nullptr;
        FilterGraph graph;
        graph.Add(MakeSource(source, input, stream.script, {ReconnectionType(input)}).Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");
        ComPtr<IBaseFilter> grabberFilter;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabberFilter)));
        graph.Add(grabberFilter.Get(), L"grabber");
        ComPtr<IBaseFilter> renderer;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
        graph.Add(renderer.Get(), L"renderer");

        ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(S_OK, grabberFilter.As(&grabber));
        const ComPtr<CSampleRecorder> recorder = Velotra::Adopt(new CSampleRecorder);
        ASSERT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));

        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(filter.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK, graph.Connect(PinOf(filter.Get(), PINDIR_OUTPUT).Get(),
                                      PinOf(grabberFilter.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK, graph.Connect(PinOf(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                      PinOf(renderer.Get(), PINDIR_INPUT).Get()));
        AM_MEDIA_TYPE grabbed{};
        ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&grabbed));
        ExpectOutputType(CMediaType(grabbed), input);
        FreeMediaType(grabbed);

        graph.RunToCompletion();
        grabber->SetCallback(nullptr, 1);

        std::vector<BYTE> expected;
        for (const auto& marks : stream.marks)
            expected.insert(expected.end(), marks.begin(), marks.end());
        EXPECT_EQ(expected, recorder->Bytes());
    }
}

// With the output connected at one rate, reconnecting the input at another
// makes the filter ask the output to follow, keeping its 8-bit layout.
TEST_F(GraphTest, InputReconnectedAtAnotherRateReconnectsTheOutput)
{
    const CMediaType at1000 = MakeSignalType({TestFamily::Audio, kB370, 1, 16, 1000});
    const CMediaType at2000 = MakeSignalType({TestFamily::Audio, kB370, 1, 16, 2000});
    const Stream stream = MakeStream(2, 7, 40);

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    graph.Add(MakeSource(source, at1000, stream.script, {ReconnectionType(at1000), at2000}).Get(), L"source");
    const ComPtr<IBaseFilter> filter = CreateChangeDetection();
    ASSERT_TRUE(filter);
    graph.Add(filter.Get(), L"change detection");
    graph.Add(MakeSink(sink).Get(), L"sink");
    const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), filterIn.Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(filter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    ExpectOutputType(ConnectionType(sink->Pin()), at1000);

    ASSERT_EQ(S_OK, graph.graph->ReconnectEx(source->Pin(), &at2000));

    EXPECT_TRUE(ConnectionType(filterIn.Get()) == at2000);
    // The output takes the input's type with its own tag, bits and alignment:
    // the rate follows, and so does the input's average bytes per second.
    const SignalFields out = ReadSignalFields(ConnectionType(sink->Pin()));
    EXPECT_EQ(kB370, out.tag);
    EXPECT_EQ(8, out.bits);
    EXPECT_EQ(1, out.blockAlign);
    EXPECT_EQ(2000.0, out.rate);
    EXPECT_EQ(4000.0, out.avgBytesPerSec);

    graph.RunToCompletion();
    const std::vector<ReceivedSample> received = sink->Samples();
    ASSERT_EQ(stream.marks.size(), received.size());
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(stream.marks[i], received[i].data) << "sample " << i;
}

// The change message and the description set-up follow the upstream
// description: without one the filter changes nothing and tells nobody.
TEST_F(GraphTest, DescriptionChangesReachTheOutputOnlyFromAnUpstreamDescription)
{
    constexpr UINT kChangeMessage = kTestMessage + 2;
    for (const bool upstreamDescription : {false, true})
    {
        SCOPED_TRACE(upstreamDescription ? "upstream description" : "no upstream description");
        const CMediaType input = MakeSignalType({TestFamily::Signal, kB380, 1, 8, kRate});
        TestSourceOptions options;
        options.vqxPin = upstreamDescription;
        auto* source = new CTestSourceFilter(input, {}, options);
        const ComPtr<IBaseFilter> sourceFilter = Velotra::Adopt(static_cast<IBaseFilter*>(source));
        FilterGraph graph;
        graph.Add(sourceFilter.Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");

        NotificationWindow window;
        ComPtr<IVqxNotifyPropertyPage> notify;
        ASSERT_EQ(S_OK, filter.As(&notify));
        ASSERT_EQ(S_OK, notify->SetNotifyWindow(window.Handle()));
        ASSERT_EQ(S_OK, notify->SetChangeMessage(kChangeMessage));

        const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), filterIn.Get()));
        window.Take();

        // The input pin takes over the upstream description again (none
        // without a framework pin upstream) and tells the filter.
        ComPtr<IVqxPin> inputPin;
        ASSERT_EQ(S_OK, filterIn.As(&inputPin));
        ASSERT_EQ(S_OK, inputPin->PropagateStreamDescription());

        size_t changes = 0;
        for (const auto& message : window.Take())
            changes += message.first == kChangeMessage ? 1 : 0;
        const ComPtr<IVqxStreamDescription> output = DescriptionOf(PinOf(filter.Get(), PINDIR_OUTPUT).Get());
        ASSERT_TRUE(output);
        if (upstreamDescription)
        {
            EXPECT_EQ(1u, changes);
            EXPECT_EQ(kScale, Slot(output.Get(), &IVqxStreamDescription::DescriptionOp1));
            EXPECT_EQ(kScale, Slot(output.Get(), &IVqxStreamDescription::DescriptionOp3));
        }
        else
        {
            EXPECT_EQ(0u, changes);
            EXPECT_EQ(1.0, Slot(output.Get(), &IVqxStreamDescription::DescriptionOp1));
            EXPECT_EQ(1.0, Slot(output.Get(), &IVqxStreamDescription::DescriptionOp3));
        }
        ASSERT_EQ(S_OK, notify->SetNotifyWindow(nullptr));
    }
}

// Types the filter refuses connect to nothing; the output cannot connect
// without an input.
TEST_F(GraphTest, RefusedTypesConnectNowhere)
{
    struct Refused
    {
        const char* name;
        SignalTypeSpec spec;
        void (*spoil)(CMediaType&);
    };
    const Refused refused[] = {
        {"stereo PCM", {TestFamily::Audio, 1, 2, 16, kRate}, nullptr},
        {"24-bit 0xB370", {TestFamily::Audio, kB370, 1, 24, kRate}, nullptr},
        {"8-bit PCM", {TestFamily::Audio, 1, 1, 8, kRate}, nullptr},
        {"32-bit PCM", {TestFamily::Audio, 1, 1, 32, kRate}, nullptr},
        {"extended signal", {TestFamily::SignalEx, kB380, 1, 16, kRate}, nullptr},
        {"audio without a format block", {TestFamily::Audio, 1, 1, 16, kRate},
         [](CMediaType& mt) { mt.ResetFormatBuffer(); }},
        {"signal with a short format block", {TestFamily::Signal, kB380, 1, 16, kRate},
         [](CMediaType& mt) { mt.SetFormatLength(12); }},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        CMediaType type = MakeSignalType(r.spec);
        if (r.spoil != nullptr)
            r.spoil(type);
        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        graph.Add(MakeSource(source, type, {TestScriptItem::Sample({1, 2, 3, 4})}).Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");
        graph.Add(MakeSink(sink).Get(), L"sink");
        const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
        const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);

        EXPECT_TRUE(FAILED(graph.Connect(source->Pin(), filterIn.Get())));
        EXPECT_TRUE(FAILED(graph.graph->ConnectDirect(source->Pin(), filterIn.Get(), &type)));
        EXPECT_TRUE(FAILED(graph.Connect(filterOut.Get(), sink->Pin())));
        EXPECT_FALSE(IsConnected(source->Pin()));
        EXPECT_FALSE(IsConnected(filterIn.Get()));
        EXPECT_FALSE(IsConnected(filterOut.Get()));
        EXPECT_FALSE(IsConnected(sink->Pin()));
    }
}

// The platform's WAVE parser takes only its own output type, so it refuses
// the reconnection that connecting the filter's output asks of it.
TEST_F(GraphTest, WaveParserUpstreamRefusesTheReconnectionAndTheOutputStaysUnconnected)
{
    CTestWavFile wav(8192);
    ASSERT_TRUE(wav.IsValid());

    FilterGraph graph;
    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&reader)));
    graph.Add(reader.Get(), L"file");
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(S_OK, reader.As(&file));
    ASSERT_EQ(S_OK, file->Load(wav.Path().c_str(), nullptr));
    ComPtr<IBaseFilter> parser;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&parser)));
    graph.Add(parser.Get(), L"parser");
    const ComPtr<IBaseFilter> filter = CreateChangeDetection();
    ASSERT_TRUE(filter);
    graph.Add(filter.Get(), L"change detection");
    CTestSinkFilter* sink = nullptr;
    graph.Add(MakeSink(sink).Get(), L"sink");

    const ComPtr<IPin> readerOut = PinOf(reader.Get(), PINDIR_OUTPUT);
    const ComPtr<IPin> parserIn = PinOf(parser.Get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, graph.Connect(readerOut.Get(), parserIn.Get()));
    const ComPtr<IPin> parserOut = PinOf(parser.Get(), PINDIR_OUTPUT);
    const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
    const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, graph.Connect(parserOut.Get(), filterIn.Get()));
    const CMediaType parserType = ConnectionType(filterIn.Get());
    const CMediaType reconnection = ReconnectionType(parserType);
    EXPECT_EQ(S_FALSE, parserOut->QueryAccept(&reconnection));

    // The filter's output proposal, connected as it is so that the failure
    // comes back unmasked by the search over proposed types.
    CMediaType proposal;
    {
        ComPtr<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* first = nullptr;
        ASSERT_EQ(S_OK, filterOut->EnumMediaTypes(&types));
        ASSERT_EQ(S_OK, types->Next(1, &first, nullptr));
        proposal.Set(*first);
        DeleteMediaType(first);
    }
    const HRESULT output = graph.graph->ConnectDirect(filterOut.Get(), sink->Pin(), &proposal);
    EXPECT_TRUE(FAILED(output)) << std::hex << output;

    // What the parser answers when asked to connect with the reconnection type.
    FilterGraph other;
    ComPtr<IBaseFilter> otherReader;
    ComPtr<IBaseFilter> otherParser;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&otherReader)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&otherParser)));
    other.Add(otherReader.Get(), L"file");
    other.Add(otherParser.Get(), L"parser");
    ComPtr<IFileSourceFilter> otherFile;
    ASSERT_EQ(S_OK, otherReader.As(&otherFile));
    ASSERT_EQ(S_OK, otherFile->Load(wav.Path().c_str(), nullptr));
    ASSERT_EQ(S_OK, other.Connect(PinOf(otherReader.Get(), PINDIR_OUTPUT).Get(),
                                  PinOf(otherParser.Get(), PINDIR_INPUT).Get()));
    CTestSinkFilter* otherSink = nullptr;
    other.Add(MakeSink(otherSink).Get(), L"sink");
    const HRESULT refusal =
        other.graph->ConnectDirect(PinOf(otherParser.Get(), PINDIR_OUTPUT).Get(), otherSink->Pin(), &reconnection);
    EXPECT_TRUE(FAILED(refusal)) << std::hex << refusal;
    EXPECT_EQ(refusal, output);

    // Every pin is connected exactly when its last connection succeeded: the
    // output's failed; so did the parser's, when the graph took the input
    // connection apart to reconnect it; the file's stands.
    EXPECT_FALSE(IsConnected(filterOut.Get()));
    EXPECT_FALSE(IsConnected(sink->Pin()));
    EXPECT_FALSE(IsConnected(parserOut.Get()));
    EXPECT_FALSE(IsConnected(filterIn.Get()));
    EXPECT_TRUE(IsConnected(readerOut.Get()));
    EXPECT_TRUE(IsConnected(parserIn.Get()));
}

} // namespace
