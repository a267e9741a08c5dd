// The graph a DirectShow user builds for a WAV file from the platform's own
// filters: File Source (Async.) -> WAVE Parser -> signal adapter -> change
// detection -> Sample Grabber -> Null Renderer, all from their registered
// modules. The adapter takes the reconnection the parser refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "referencemarks.h"
#include "samplerecorder.h"
#include "signaltypes.h"
#include "stockfilters.h"
#include "adopt.h"
#include "vqxinterfaces.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{

ComPtr<IBaseFilter> Create(const CLSID& clsid)
{
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    return filter;
}

ALLOCATOR_PROPERTIES AllocatorOf(IPin* input)
{
    ALLOCATOR_PROPERTIES props{};
    ComPtr<IMemInputPin> memInput;
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(S_OK, input->QueryInterface(IID_PPV_ARGS(&memInput)));
    if (memInput && SUCCEEDED(memInput->GetAllocator(&allocator)))
    {
        EXPECT_EQ(S_OK, allocator->GetProperties(&props));
    }
    return props;
}

// Runs of repeated values of every length up to a few samples, with the
// extremes among them, so that both marks occur inside and across samples.
std::vector<std::int16_t> RecordedValues(size_t count)
{
    std::mt19937 random(2026);
    const std::int16_t candidates[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    std::vector<std::int16_t> values;
    values.reserve(count);
    while (values.size() < count)
    {
        const std::int16_t value =
            random() % 3 == 0 ? candidates[random() % std::size(candidates)] : static_cast<std::int16_t>(random());
        const size_t run = random() % 4 == 0 ? random() % 6000 : random() % 4;
        values.insert(values.end(), std::min(run + 1, count - values.size()), value);
    }
    return values;
}

TEST_F(GraphTest, WaveFileStreamsThroughTheAdapterIntoTheChangeDetectionWithExactMarks)
{
    constexpr size_t kValues = 300000;
    CTestWavFile wav(RecordedValues(kValues));
    ASSERT_TRUE(wav.IsValid());

    FilterGraph graph;
    const ComPtr<IBaseFilter> reader = Create(CLSID_AsyncReader);
    const ComPtr<IBaseFilter> parser = Create(CLSID_WAVEParser);
    const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
    const ComPtr<IBaseFilter> marker = Create(CLSID_VqxChangeDetection);
    const ComPtr<IBaseFilter> grabberFilter = Create(CLSID_SampleGrabber);
    const ComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
    ASSERT_TRUE(reader && parser && adapter && marker && grabberFilter && renderer);
    graph.Add(reader.Get(), L"file");
    graph.Add(parser.Get(), L"parser");
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(marker.Get(), L"change detection");
    graph.Add(grabberFilter.Get(), L"grabber");
    graph.Add(renderer.Get(), L"renderer");
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(S_OK, reader.As(&file));
    ASSERT_EQ(S_OK, file->Load(wav.Path().c_str(), nullptr));
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, grabberFilter.As(&grabber));
    const ComPtr<CSampleRecorder> recorder = Velotra::Adopt(new CSampleRecorder);
    ASSERT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));

    // Each link in the order a user connects them (the parser makes its
    // output pin once its input is connected); connecting the change
    // detection's output reconnects the adapter's output.
    IBaseFilter* const chain[] = {reader.Get(), parser.Get(),        adapter.Get(),
                                  marker.Get(), grabberFilter.Get(), renderer.Get()};
    std::vector<ComPtr<IPin>> pins;
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
    {
        pins.push_back(PinOf(chain[i], PINDIR_OUTPUT));
        pins.push_back(PinOf(chain[i + 1], PINDIR_INPUT));
        ASSERT_TRUE(pins[2 * i] && pins[2 * i + 1]) << "link " << i;
        ASSERT_EQ(S_OK, graph.Connect(pins[2 * i].Get(), pins[2 * i + 1].Get())) << "link " << i;
    }
    for (const ComPtr<IPin>& pin : pins)
        EXPECT_TRUE(IsConnected(pin.Get()));

    // The parser keeps its own type; the link behind the adapter carries it
    // at the marks' average bytes per second.
    const CMediaType parsed = ConnectionType(pins[3].Get());
    const SignalFields parsedFields = ReadSignalFields(parsed);
    EXPECT_EQ(1, parsedFields.tag);
    EXPECT_EQ(16, parsedFields.bits);
    EXPECT_EQ(88200.0, parsedFields.avgBytesPerSec);
    EXPECT_TRUE(ConnectionType(pins[5].Get()) == ReconnectionType(parsed));
    ExpectOutputType(ConnectionType(pins[7].Get()), parsed);
    // The adapter's buffers hold whatever the parser's buffers hold.
    EXPECT_LE(AllocatorOf(pins[3].Get()).cbBuffer, AllocatorOf(pins[5].Get()).cbBuffer);

    graph.RunToCompletion();
    grabber->SetCallback(nullptr, 1);

    // The parser marks only its first sample as a discontinuity.
    ReferenceMarker reference;
    const std::vector<std::uint8_t> expected = reference.Mark(wav.Data(), 2, true);
    ASSERT_EQ(kValues, expected.size());
    EXPECT_EQ(expected, recorder->Bytes());
    EXPECT_LT(1u, recorder->BufferCount());
}

// The platform's Sample Grabber, a pass-through, before, between and after
// the two filters: each notifies downstream an allocator still at 0 buffers
// of 0 bytes. Every value is marked exactly, and the marks come in output
// samples of a sensible size, not a value or two each.
TEST_F(GraphTest, SampleGrabbersAroundBothFiltersLeaveTheMarksExactAndTheirSamplesWhole)
{
    constexpr size_t kValues = 200000;
    CTestWavFile wav(RecordedValues(kValues));
    ASSERT_TRUE(wav.IsValid());

    FilterGraph graph;
    const ComPtr<IBaseFilter> reader = Create(CLSID_AsyncReader);
    const ComPtr<IBaseFilter> parser = Create(CLSID_WAVEParser);
    const ComPtr<IBaseFilter> before = Create(CLSID_SampleGrabber);
    const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
    const ComPtr<IBaseFilter> between = Create(CLSID_SampleGrabber);
    const ComPtr<IBaseFilter> marker = Create(CLSID_VqxChangeDetection);
    const ComPtr<IBaseFilter> after = Create(CLSID_SampleGrabber);
    const ComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
    IBaseFilter* const chain[] = {reader.Get(),  parser.Get(), before.Get(), adapter.Get(),
                                  between.Get(), marker.Get(), after.Get(),  renderer.Get()};
    for (IBaseFilter* filter : chain)
        ASSERT_NE(nullptr, filter);
    const wchar_t* const names[] = {L"file",    L"parser",           L"grabber before", L"adapter",
                                    L"grabber", L"change detection", L"grabber after",  L"renderer"};
    for (size_t i = 0; i < std::size(chain); ++i)
        graph.Add(chain[i], names[i]);
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(S_OK, reader.As(&file));
    ASSERT_EQ(S_OK, file->Load(wav.Path().c_str(), nullptr));
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, after.As(&grabber));
    const ComPtr<CSampleRecorder> recorder = Velotra::Adopt(new CSampleRecorder);
    ASSERT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));

    for (size_t i = 0; i + 1 < std::size(chain); ++i)
    {
        const ComPtr<IPin> out = PinOf(chain[i], PINDIR_OUTPUT);
        const ComPtr<IPin> in = PinOf(chain[i + 1], PINDIR_INPUT);
        ASSERT_TRUE(out && in) << "link " << i;
        ASSERT_EQ(S_OK, graph.Connect(out.Get(), in.Get())) << "link " << i;
    }
    graph.RunToCompletion();
    grabber->SetCallback(nullptr, 1);

    ReferenceMarker reference;
    const std::vector<std::uint8_t> expected = reference.Mark(wav.Data(), 2, true);
    ASSERT_EQ(kValues, expected.size());
    EXPECT_EQ(expected, recorder->Bytes());
    EXPECT_LT(1u, recorder->BufferCount());
    EXPECT_LE(recorder->BufferCount() * 1024, kValues) << "output samples of 1024 marks or more on average";
}

} // namespace
