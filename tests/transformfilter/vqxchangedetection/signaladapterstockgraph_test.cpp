// The graph a DirectShow user builds for a WAV file from the platform's own
// filters: File Source (Async.) -> WAVE Parser -> signal adapter -> change
// detection -> Sample Grabber -> Null Renderer, all from their registered
// modules. The adapter takes the reconnection the parser refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#include "stockwavchain.h"
#include "adopt.h"
#include "vqxinterfaces.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{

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

// The recorded marks are those of the file's values, the parser marking
// only its first sample as a discontinuity.
void ExpectMarksOf(const StockWavChain& chain, const CTestWavFile& wav, size_t values)
{
    ReferenceMarker reference;
    const std::vector<std::uint8_t> expected = reference.Mark(wav.Data(), 2, true);
    ASSERT_EQ(values, expected.size());
    EXPECT_EQ(expected, chain.recorder->Bytes());
    EXPECT_LT(1u, chain.recorder->BufferCount());
}

TEST_F(GraphTest, WaveFileStreamsThroughTheAdapterIntoTheChangeDetectionWithExactMarks)
{
    constexpr size_t kValues = 300000;
    CTestWavFile wav(RecordedValues(kValues));
    ASSERT_TRUE(wav.IsValid());

    // Connecting the change detection's output reconnects the adapter's output.
    StockWavChain chain(wav.Path());
    ASSERT_EQ(S_OK, chain.ConnectAll());
    for (size_t i = 0; i < chain.filters.size(); ++i)
    {
        if (i > 0)
        {
            EXPECT_TRUE(IsConnected(PinOf(chain.filters[i].Get(), PINDIR_INPUT).Get())) << "filter " << i;
        }
        if (i + 1 < chain.filters.size())
        {
            EXPECT_TRUE(IsConnected(PinOf(chain.filters[i].Get(), PINDIR_OUTPUT).Get())) << "filter " << i;
        }
    }

    // The parser keeps its own type; the link behind the adapter carries it
    // at the marks' average bytes per second.
    const ComPtr<IPin> adapterIn = PinOf(chain.adapter.Get(), PINDIR_INPUT);
    const ComPtr<IPin> markerIn = PinOf(chain.marker.Get(), PINDIR_INPUT);
    const CMediaType parsed = ConnectionType(adapterIn.Get());
    const SignalFields parsedFields = ReadSignalFields(parsed);
    EXPECT_EQ(1, parsedFields.tag);
    EXPECT_EQ(16, parsedFields.bits);
    EXPECT_EQ(88200.0, parsedFields.avgBytesPerSec);
    EXPECT_TRUE(ConnectionType(markerIn.Get()) == ReconnectionType(parsed));
    ExpectOutputType(ConnectionType(PinOf(chain.grabberFilter.Get(), PINDIR_INPUT).Get()), parsed);
    // The adapter's buffers hold whatever the parser's buffers hold.
    EXPECT_LE(AllocatorOf(adapterIn.Get()).cbBuffer, AllocatorOf(markerIn.Get()).cbBuffer);

    chain.graph.RunToCompletion();
    ExpectMarksOf(chain, wav, kValues);
}

// The platform's Sample Grabber, a pass-through, before, between and after
// the two filters: none tells the filter behind it a sized allocator (its
// input holds one at 0 buffers of 0 bytes). Every value is marked exactly,
// and the marks come in output samples of a sensible size, not a value or
// two each.
TEST_F(GraphTest, SampleGrabbersAroundBothFiltersLeaveTheMarksExactAndTheirSamplesWhole)
{
    constexpr size_t kValues = 200000;
    CTestWavFile wav(RecordedValues(kValues));
    ASSERT_TRUE(wav.IsValid());

    StockWavChain chain(wav.Path(),
                        {{CLSID_AsyncReader, L"file"},
                         {CLSID_WAVEParser, L"parser"},
                         {CLSID_SampleGrabber, L"grabber before"},
                         {CLSID_VqxSignalAdapter, L"adapter"},
                         {CLSID_SampleGrabber, L"grabber between"},
                         {CLSID_VqxChangeDetection, L"change detection"},
                         {CLSID_SampleGrabber, L"grabber after"},
                         {CLSID_NullRenderer, L"renderer"}},
                        6);
    ASSERT_EQ(S_OK, chain.ConnectAll());
    chain.graph.RunToCompletion();
    ExpectMarksOf(chain, wav, kValues);
    EXPECT_LE(chain.recorder->BufferCount() * 1024, kValues) << "output samples of 1024 marks or more on average";
}

} // namespace

namespace
{
// Keeps, beside the bytes, each buffer's sample time and the graph clock's
// time when the buffer reached the grabber.
class CTimedRecorder : public CSampleRecorder
{
public:
    explicit CTimedRecorder(IReferenceClock* clock)
        : m_clock(clock)
    {
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, LONG length) override
    {
        REFERENCE_TIME now = 0;
        m_clock->GetTime(&now);
        {
            CAutoLock guard(&m_timesLock); // the times, apart from the bytes
            m_times.push_back({static_cast<REFERENCE_TIME>(time * 1e7 + 0.5), now});
        }
        return CSampleRecorder::BufferCB(time, buffer, length);
    }
    struct Arrival
    {
        REFERENCE_TIME sampleTime;
        REFERENCE_TIME clockTime;
    };
    std::vector<Arrival> Times() const
    {
        CAutoLock guard(&m_timesLock); // the times
        return m_times;
    }

private:
    IReferenceClock* const m_clock;
    mutable CCritSec m_timesLock;
    std::vector<Arrival> m_times;
};
} // namespace

// Real time does not share the processors well: the lateness is measured in
// a run of its own (changedetection_realtime_tests, alone), and the case
// waits there, not beside the other test programs or under the loaded pass.
using RealTimeTest = GraphTest;

// The same graph on the platform's system clock: the Null Renderer waits for
// each sample's time, so the file plays in real time. Every value is marked
// exactly, and each sample reaches the grabber as the renderer lets the one
// before it go: the gap between a sample's time and that moment, beyond its
// least, is the renderer's lateness.
TEST_F(RealTimeTest, OnAClockTheFilePlaysInRealTimeWithExactMarksAndLittleLateness)
{
    if (GetEnvironmentVariableW(L"VQX_TEST_ALONE", nullptr, 0) == 0)
        GTEST_SKIP() << "runs alone, as changedetection_realtime_tests";
    constexpr size_t kValues = 3 * 44100;
    CTestWavFile wav(RecordedValues(kValues));
    ASSERT_TRUE(wav.IsValid());
    StockWavChain chain(wav.Path());
    ASSERT_EQ(S_OK, chain.ConnectAll());
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&clock)));
    ComPtr<IMediaFilter> mediaFilter;
    ASSERT_EQ(S_OK, chain.graph.graph.As(&mediaFilter));
    ASSERT_EQ(S_OK, mediaFilter->SetSyncSource(clock.Get()));
    auto timed = Velotra::Adopt(new CTimedRecorder(clock.Get()));
    chain.recorder = timed;
    ASSERT_EQ(S_OK, chain.grabber->SetCallback(timed.Get(), 1));

    const ULONGLONG started = GetTickCount64();
    chain.graph.RunToCompletion();
    const ULONGLONG took = GetTickCount64() - started;
    ExpectMarksOf(chain, wav, kValues);
    EXPECT_GE(took, 2900u) << "real time, not as fast as it can";
    EXPECT_LE(took, 5000u);

    const std::vector<CTimedRecorder::Arrival> times = timed->Times();
    ASSERT_GT(times.size(), 10u);
    std::vector<REFERENCE_TIME> offsets;
    for (size_t i = 2; i < times.size(); ++i)
        offsets.push_back(times[i].clockTime - times[i - 1].sampleTime);
    std::sort(offsets.begin(), offsets.end());
    // Nine samples in ten; a busy machine may hold up the odd one.
    const REFERENCE_TIME lateness = offsets[offsets.size() * 9 / 10] - offsets.front();
    EXPECT_LT(lateness, 30 * 10000) << "the renderer's lateness, in 100 ns";
    std::printf("[real time] %zu values in %llu ms, the renderer's lateness %.1f ms (nine samples in ten), "
                "%.1f ms at most\n",
                kValues, static_cast<unsigned long long>(took), static_cast<double>(lateness) / 1e4,
                static_cast<double>(offsets.back() - offsets.front()) / 1e4);
}
