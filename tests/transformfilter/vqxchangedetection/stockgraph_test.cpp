// The filter from its registered module between the platform's stock
// filters: the Sample Grabber and Null Renderer downstream, for every
// accepted input type, and the WAVE parser upstream, which cannot take the
// reconnection the filter needs.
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
#include "diagnostics/veloexception.h"
#include "uniqueresource.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{

TEST_F(GraphTest, EveryAcceptedTypeIsMarkedEndToEndThroughTheSampleGrabber)
{
    // A failed ASSERT inside the lambda returns from the lambda only, so it ends this run and not
    // the test function itself.
    ForEachAcceptedRun(100, [](FilterGraph& graph, const AcceptedType&, const AcceptedRun& run) {
        const ComPtr<IBaseFilter> grabberFilter = Create(CLSID_SampleGrabber);
        const ComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
        ASSERT_TRUE(grabberFilter && renderer);
        graph.Add(grabberFilter.Get(), L"grabber");
        graph.Add(renderer.Get(), L"renderer");

        ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(S_OK, grabberFilter.As(&grabber));
        const ComPtr<CSampleRecorder> recorder = Velotra::Adopt(new CSampleRecorder);
        // Method 1 selects BufferCB, which hands the recorder the bytes of each buffer, rather
        // than SampleCB with the sample object.
        ASSERT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));

        // The links are made from the source downwards. The filter's input has to be connected
        // before its output, because connecting the output asks upstream for another input type
        // derived from the current one.
        ASSERT_EQ(S_OK, graph.Connect(run.source->Pin(), PinOf(run.filter.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK, graph.Connect(PinOf(run.filter.Get(), PINDIR_OUTPUT).Get(),
                                      PinOf(grabberFilter.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK, graph.Connect(PinOf(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                      PinOf(renderer.Get(), PINDIR_INPUT).Get()));
        CMediaType grabbed;
        // The grabber has a type to report only while its input is connected, so it is read after
        // the links are made.
        ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&grabbed));
        ExpectOutputType(grabbed, run.input);

        graph.RunToCompletion();
        // The grabber holds a reference to its callback until it is cleared; the local pointer
        // keeps the recorder alive for the comparison below.
        grabber->SetCallback(nullptr, 1);

        // The marks of all samples are joined into one sequence, so the comparison covers their
        // values and order, not where one buffer ends and the next begins.
        std::vector<BYTE> expected;
        for (const auto& marks : run.stream.marks)
            expected.insert(expected.end(), marks.begin(), marks.end());
        EXPECT_EQ(expected, recorder->Bytes());
    });
}

// The platform's WAVE parser takes only its own output type, so it cannot
// take the input type that connecting the filter's output needs: the output
// connection fails with a reason and the way out, and the input connection
// the user made stays as it was.
TEST_F(GraphTest, WaveParserUpstreamRefusingTheReconnectionFailsOnlyTheOutputConnection)
{
    CTestWavFile wav(8192);
    ASSERT_TRUE(wav.IsValid());

    FilterGraph graph;
    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&reader)));
    graph.Add(reader.Get(), L"file");
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(S_OK, reader.As(&file));
    // The file is loaded before the reader is connected, since what its output pin offers depends
    // on the file.
    ASSERT_EQ(S_OK, file->Load(wav.Path().c_str(), nullptr));
    ComPtr<IBaseFilter> parser;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&parser)));
    graph.Add(parser.Get(), L"parser");
    const ComPtr<IBaseFilter> filter = CreateChangeDetection();
    ASSERT_TRUE(filter);
    graph.Add(filter.Get(), L"change detection");
    CTestSinkFilter* sink = nullptr;
    // The temporary pointer from MakeSink ends with this statement. From then on the graph's
    // reference keeps the sink alive, so the raw pointer is valid only as long as the graph holds
    // the filter.
    graph.Add(MakeSink(sink).Get(), L"sink");

    const ComPtr<IPin> readerOut = PinOf(reader.Get(), PINDIR_OUTPUT);
    const ComPtr<IPin> parserIn = PinOf(parser.Get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, graph.Connect(readerOut.Get(), parserIn.Get()));
    // The parser creates its output pin once its input is connected and it has read the file's
    // header, so this lookup cannot move above the connection.
    const ComPtr<IPin> parserOut = PinOf(parser.Get(), PINDIR_OUTPUT);
    const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
    const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, graph.Connect(parserOut.Get(), filterIn.Get()));
    // The type is taken before the output connection is tried, as the baseline for the check at
    // the end that the attempt left it unchanged.
    const CMediaType parserType = ConnectionType(filterIn.Get());
    const CMediaType reconnection = ReconnectionType(parserType);
    // This establishes the premise: the parser itself turns the type down. Without it, the failure
    // below could have another cause.
    EXPECT_EQ(S_FALSE, parserOut->QueryAccept(&reconnection));

    // Error information is kept per thread and outlives the call that set it. Clearing it first
    // ensures that the description read below comes from this connection attempt.
    SetErrorInfo(0, nullptr);
    const HRESULT output = graph.Connect(filterOut.Get(), sink->Pin());
    EXPECT_EQ(VELO_E_FAIL, output) << std::hex << output;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE when nothing was set, so S_OK also proves that the failed
    // connection left a reason. Reading it takes it off the thread, so it can be fetched only
    // once.
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    ASSERT_TRUE(info);
    Velotra::UniqueBstr description;
    ASSERT_EQ(S_OK, info->GetDescription(description.Put()));
    // The text is compared word for word, so a change to the filter's message has to be made here
    // too.
    EXPECT_STREQ(L"The upstream filter does not accept the input type that matches the output: the output's type "
                 L"with the input's format tag, bits per sample and block alignment. Connect a source that keeps "
                 L"its own output type through the Velotra Signal Adapter.",
                 description.Get());

    // Both ends of each link are checked, because a half-undone connection would leave one pin
    // still holding its peer. Only the filter-to-sink link may be missing; the two links above it
    // must survive.
    EXPECT_FALSE(IsConnected(filterOut.Get()));
    EXPECT_FALSE(IsConnected(sink->Pin()));
    EXPECT_TRUE(IsConnected(parserOut.Get()));
    EXPECT_TRUE(IsConnected(filterIn.Get()));
    EXPECT_TRUE(ConnectionType(filterIn.Get()) == parserType) << "the input keeps the parser's own type";
    EXPECT_TRUE(IsConnected(readerOut.Get()));
    EXPECT_TRUE(IsConnected(parserIn.Get()));
}

} // namespace
