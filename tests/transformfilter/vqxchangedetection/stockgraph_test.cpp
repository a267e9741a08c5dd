// The filter from its registered module between the platform's stock
// filters: the Sample Grabber and Null Renderer downstream, for every
// accepted input type, and the WAVE parser upstream, which refuses the
// reconnection the filter asks of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "samplerecorder.h"
#include "stockfilters.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{

TEST_F(GraphTest, EveryAcceptedTypeIsMarkedEndToEndThroughTheSampleGrabber)
{
    std::uint32_t seed = 100;
    for (const AcceptedType& accepted : kAcceptedTypes)
    {
        SCOPED_TRACE(accepted.name);
        const CMediaType input = MakeSignalType(accepted.fields);
        const Stream stream = MakeStream(accepted.fields.bits / 8, seed++);

        CTestSourceFilter* source = nullptr;
        FilterGraph graph;
        graph.Add(MakeSource(source, input, stream.script, {ReconnectionType(input)}).Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");
        ComPtr<IBaseFilter> grabberFilter;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabberFilter)));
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
        CMediaType grabbed;
        ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&grabbed));
        ExpectOutputType(grabbed, input);

        graph.RunToCompletion();
        grabber->SetCallback(nullptr, 1);

        std::vector<BYTE> expected;
        for (const auto& marks : stream.marks)
            expected.insert(expected.end(), marks.begin(), marks.end());
        EXPECT_EQ(expected, recorder->Bytes());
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
        UniqueMediaType first;
        ASSERT_EQ(S_OK, filterOut->EnumMediaTypes(&types));
        ASSERT_EQ(S_OK, types->Next(1, first.Put(), nullptr));
        proposal.Set(*first.Get());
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
