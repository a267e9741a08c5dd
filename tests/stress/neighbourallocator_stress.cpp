// Neighbours that use their allocators as loosely as the platform allows: an
// upstream that notifies an allocator of 0 buffers of 0 bytes, one much
// smaller than its samples or one it never delivers from; the platform's
// Sample Grabber (a pass-through) before and after each filter; downstream
// allocators that grant less than asked; every width and every type change
// a sample carries; the signal adapter and the change detection alone and
// chained. Every input sample's output is checked whole: its marks (or the
// adapter's values) against the reference, in pieces that hold whole values
// and are as few as the output's buffers allow, with its times and its
// discontinuity. Every run's events are checked too: a success has no abort,
// an abort is never preceded by EC_COMPLETE and comes once, and a sample
// whose output cannot hold one value aborts the stream with nothing of it,
// or of the samples after it, delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>

#include <qedit.h>

#include "adopt.h"
#include "referencemarks.h"
#include "samplerecorder.h"
#include "stockfilters.h"
#include "stresscase.h"
#include "stressgraph.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr LONG kSampleBytes = 8192;     // the source's buffers, which its samples fill up to
constexpr REFERENCE_TIME kSpan = 10000; // every sample's duration; sample i starts at i * kSpan
constexpr size_t kChangeAt = 7;         // the sample that carries a type change

// The filters between source and sink.
enum class Row
{
    Adapter,
    ChangeDetection,
    Chained, // adapter -> change detection
};

struct RowCase
{
    const char* name;
    Row row;
};
const RowCase kRows[] = {
    {"adapter", Row::Adapter},
    {"change detection", Row::ChangeDetection},
    {"adapter -> change detection", Row::Chained},
};

// Where the platform's Sample Grabber sits.
struct Grabbers
{
    bool before = false;
    bool between = false; // chained only
    bool after = false;
};

// The width a stream starts at, the width a sample changes it to (0: no
// change; 24: a width the filters refuse).
struct WidthPlan
{
    WORD from;
    WORD to;
};
const WidthPlan kWidthPlans[] = {
    {8, 0}, {16, 0}, {32, 0}, {8, 16}, {8, 32}, {16, 8}, {16, 32}, {32, 8}, {32, 16}, {16, 24},
};

// The family of a run's types rotates, so each family meets every width.
SignalTypeFields FieldsOf(TestFamily family, WORD bits)
{
    return {family, family == TestFamily::Signal ? kTagB380 : kTagB370, 1, bits, kTestRate};
}

// One input sample as the source pushes it and what must come of it.
struct Planned
{
    std::vector<BYTE> bytes;
    unsigned width = 0; // of the values, once the sample's own type change applies
    bool discontinuity = false;
    std::vector<BYTE> marks; // the reference marks of its whole values
};

struct Run
{
    TestScript script;
    std::vector<Planned> samples;
    std::optional<size_t> refusedAt; // the sample whose type change is refused
};

std::vector<BYTE> Values(size_t count, unsigned width, std::mt19937& random)
{
    const std::int64_t low = width == 1 ? -128 : width == 2 ? -32768 : INT32_MIN;
    const std::int64_t high = width == 1 ? 127 : width == 2 ? 32767 : INT32_MAX;
    const std::int64_t candidates[] = {low, -1, 0, 1, high};
    std::vector<std::int64_t> values;
    std::int64_t value = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (random() % 3 == 0)
            value = random() % 2 == 0 ? candidates[random() % 5] : std::int64_t(random() % 7) - 3;
        values.push_back(value);
    }
    return PackValues(values, width);
}

// Twelve samples: full buffers of full bytes, odd lengths, a single value
// (also as a discontinuity), an empty one, whole values with a stray byte,
// and the type change on a full buffer.
Run MakeRun(TestFamily family, const WidthPlan& plan, LONG full, std::mt19937& random)
{
    Run run;
    ReferenceMarker reference;
    unsigned width = plan.from / 8;
    for (size_t i = 0; i < 12; ++i)
    {
        std::shared_ptr<CMediaType> change;
        if (i == kChangeAt && plan.to != 0)
        {
            change = std::make_shared<CMediaType>(MakeSignalType(FieldsOf(family, plan.to)));
            if (plan.to == 24)
                run.refusedAt = i;
            else
                width = plan.to / 8;
        }
        const LONG odd = full / 2 - 1;
        const LONG lengths[] = {full, odd, LONG(width),  0,           full, LONG(3 * width + 1), 0 /*random*/,
                                full, odd, 0 /*random*/, LONG(width), full};
        LONG length = lengths[i];
        if (i == 6 || i == 9)
            length = LONG(random() % ULONG(full)) + 1;
        const size_t count = size_t(length) / width;
        Planned planned;
        planned.bytes = Values(count, width, random);
        planned.bytes.resize(size_t(length), 0x5A); // a stray part of a value where the length asks for one
        planned.width = width;
        planned.discontinuity = i == 0 || i == 4 || i == 10;
        if (!run.refusedAt || i < *run.refusedAt)
            planned.marks = reference.Mark(planned.bytes, width, planned.discontinuity);

        TestScriptItem item = TestScriptItem::Sample(planned.bytes);
        item.discontinuity = planned.discontinuity;
        item.timeValid = true;
        item.start = REFERENCE_TIME(i) * kSpan;
        item.stop = item.start + kSpan;
        item.mediaType = change;
        run.script.push_back(std::move(item));
        run.samples.push_back(std::move(planned));
    }
    return run;
}

// The bytes of one output value behind the last filter of the row.
unsigned OutputValueBytes(Row row, unsigned width)
{
    return row == Row::Adapter ? width : 1;
}

// What must come of an input sample at the end of the row: the adapter's
// whole values, or the marks.
std::vector<BYTE> ExpectedOutput(Row row, const Planned& sample)
{
    if (row != Row::Adapter)
        return sample.marks;
    return std::vector<BYTE>(sample.bytes.begin(),
                             sample.bytes.begin() + (sample.bytes.size() / sample.width) * sample.width);
}

// The output samples of input sample i: those that start in its span, and
// an empty one at its very end.
std::vector<const ReceivedSample*> PiecesOf(const std::vector<ReceivedSample>& received, size_t i)
{
    std::vector<const ReceivedSample*> pieces;
    for (const ReceivedSample& sample : received)
    {
        const REFERENCE_TIME at = sample.start == sample.stop && sample.start > 0 ? sample.start - 1 : sample.start;
        if (at >= REFERENCE_TIME(i) * kSpan && at < REFERENCE_TIME(i + 1) * kSpan)
            pieces.push_back(&sample);
    }
    return pieces;
}

// Empty when sample i came out whole and right. cap: the bytes of
// downstream's buffers when the row's output delivered into buffers that
// grant less than asked; wanted: the output of a full input buffer at the
// connection's width, which the output's buffers must hold where nothing
// caps them (or hold the sample itself, when smaller).
std::string CheckPieces(Row row, const Planned& sample, size_t i, const std::vector<const ReceivedSample*>& pieces,
                        std::optional<LONG> cap, LONG wanted)
{
    std::ostringstream out;
    const std::vector<BYTE> expected = ExpectedOutput(row, sample);
    const unsigned valueBytes = OutputValueBytes(row, sample.width);
    if (pieces.empty())
        return "sample " + std::to_string(i) + " lost";
    std::vector<BYTE> joined;
    LONG buffer = LONG_MAX;
    for (const ReceivedSample* piece : pieces)
    {
        joined.insert(joined.end(), piece->data.begin(), piece->data.end());
        buffer = std::min(buffer, piece->bufferSize);
    }
    size_t taken = 0;
    for (size_t p = 0; p < pieces.size() && out.tellp() == 0; ++p)
    {
        const ReceivedSample& piece = *pieces[p];
        const bool last = p + 1 == pieces.size();
        const size_t size = piece.data.size();
        taken += size;
        // The last piece of an adapter's sample may keep the stray part of a value.
        const bool stray = row == Row::Adapter && last && taken > expected.size();
        if (!expected.empty() && size < valueBytes)
            out << "piece " << p << " holds no whole value (" << size << " bytes); ";
        else if (!stray && size % valueBytes != 0)
            out << "piece " << p << " holds " << size << " bytes, not whole values; ";
        else if (LONG(size) > piece.bufferSize)
            out << "piece " << p << " overruns its " << piece.bufferSize << "-byte buffer; ";
        else if ((piece.sampleFlags & AM_SAMPLE_TIMEVALID) == 0 || (piece.sampleFlags & AM_SAMPLE_STOPVALID) == 0)
            out << "piece " << p << " lost its times; ";
        else if ((p == 0 && piece.start != REFERENCE_TIME(i) * kSpan) ||
                 (p > 0 && piece.start != pieces[p - 1]->stop) || (last && piece.stop != REFERENCE_TIME(i + 1) * kSpan))
            out << "piece " << p << " spans " << piece.start << ".." << piece.stop << "; ";
        const bool discontinuity = (piece.sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
        if (discontinuity != (p == 0 && sample.discontinuity))
            out << "piece " << p << (discontinuity ? " gained" : " lost") << " the discontinuity; ";
    }
    if (joined != expected && !(row == Row::Adapter && joined == sample.bytes))
    {
        size_t at = 0;
        while (at < std::min(joined.size(), expected.size()) && joined[at] == expected[at])
            ++at;
        out << joined.size() << " bytes for " << expected.size() << ", first difference at " << at << "; ";
    }
    // Buffers that hold what they can, and as few pieces as they allow.
    const LONG needed = std::min({LONG(expected.size()), wanted, cap.value_or(LONG_MAX)});
    if (buffer < needed)
        out << "output buffers of " << buffer << " bytes where " << needed << " are needed; ";
    const size_t perPiece = size_t(std::max(buffer, 0L)) / valueBytes * valueBytes;
    const size_t fewest = expected.empty() || perPiece == 0 ? 1 : (expected.size() + perPiece - 1) / perPiece;
    if (pieces.size() != fewest)
        out << pieces.size() << " pieces where " << fewest << " hold it; ";
    const std::string problems = out.str();
    return problems.empty() ? problems : "sample " + std::to_string(i) + ": " + problems;
}

// The events of a run once the source has pushed its last sample: up to the
// end the run must reach (its completion, or a failing stream's abort), which
// may come long after the push on a loaded machine, then whatever else is
// queued by then.
std::vector<GraphEvent> EventsUntil(FilterGraph& graph, long end)
{
    std::vector<GraphEvent> seen = WaitForGraphEvents(graph.events.Get(), {end});
    const std::vector<GraphEvent> rest = QueuedGraphEvents(graph.events.Get());
    seen.insert(seen.end(), rest.begin(), rest.end());
    return seen;
}

// How one run is set up.
struct Neighbours
{
    RowCase row;
    Grabbers grabbers;
    LONG notified = -1; // TestSourceOptions::notifiedBufferSize
    LONG cap = -1;      // TestSinkOptions::allocatorCap
    bool capReportsRequest = false;
    bool holdLast = false; // downstream keeps its last sample, as a renderer does
};

std::vector<ComPtr<IBaseFilter>> MakeRow(const Neighbours& setup)
{
    std::vector<ComPtr<IBaseFilter>> row;
    if (setup.grabbers.before)
        row.push_back(CreateFilter(CLSID_SampleGrabber));
    if (setup.row.row != Row::ChangeDetection)
        row.push_back(CreateFilter(CLSID_VqxSignalAdapter));
    if (setup.grabbers.between && setup.row.row == Row::Chained)
        row.push_back(CreateFilter(CLSID_SampleGrabber));
    if (setup.row.row != Row::Adapter)
        row.push_back(CreateFilter(CLSID_VqxChangeDetection));
    if (setup.grabbers.after)
        row.push_back(CreateFilter(CLSID_SampleGrabber));
    return row;
}

// Runs one stream through the setup; empty when everything held.
std::string RunOnce(const Neighbours& setup, TestFamily family, const WidthPlan& plan, std::mt19937& random)
{
    // Buffers of a few bytes take a delivery per value or two: shorter samples
    // split just as well, in a fraction of the time.
    const Run run = MakeRun(family, plan, setup.cap >= 0 && setup.cap < 16 ? 256 : kSampleBytes, random);
    TestSourceOptions sourceOptions;
    sourceOptions.bufferSize = kSampleBytes;
    sourceOptions.notifiedBufferSize = setup.notified;
    sourceOptions.stopOnFailure = false;
    if (plan.to != 0)
        sourceOptions.alsoAccept.push_back(ReconnectionType(MakeSignalType(FieldsOf(family, plan.to))));
    TestSinkOptions sinkOptions;
    sinkOptions.allocatorCap = setup.cap;
    sinkOptions.capReportsRequest = setup.capReportsRequest;
    sinkOptions.holdLastSample = setup.holdLast;
    if (setup.holdLast)
    {
        // A pin that keeps a sample asks for a buffer to spare, or the stream stalls.
        sinkOptions.hasRequirements = true;
        sinkOptions.requirements.cBuffers = 2;
    }
    StressChain chain(MakeSignalType(FieldsOf(family, plan.from)), run.script, MakeRow(setup), sourceOptions,
                      sinkOptions);
    if (!chain.filter)
        return "a filter could not be created";
    const HRESULT connected = chain.Connect();
    if (FAILED(connected))
    {
        std::ostringstream out;
        out << "not connected (0x" << std::hex << connected << ")";
        return out.str();
    }
    const HRESULT ran = chain.graph.control->Run();
    if (FAILED(ran))
    {
        // Wine's graph stops nothing after a failed Run: the filters that did
        // pause stay paused, and removing a paused filter never returns.
        chain.graph.control->Stop();
        chain.sourceFilter->Stop();
        for (const ComPtr<IBaseFilter>& each : chain.filters)
            each->Stop();
        chain.sinkFilter->Stop();
        // Buffers of 0 bytes cannot be committed: the graph does not run, and nothing goes out.
        const bool completed = HasGraphEvent(QueuedGraphEvents(chain.graph.events.Get()), EC_COMPLETE);
        if (setup.cap == 0 && chain.sink->SampleCount() == 0 && !completed)
            return {};
        std::ostringstream out;
        out << "the graph did not run (0x" << std::hex << ran << ")";
        return out.str();
    }
    if (WaitForSingleObject(chain.source->Pin()->DoneEvent(), kTestWaitMs) != WAIT_OBJECT_0)
        return "the source did not finish its script";

    // The first sample whose output cannot hold one value, where downstream's
    // buffers are what the row's output delivered into.
    const CHostileAllocator* capping = chain.sink->Pin()->CappingAllocator();
    std::optional<LONG> cap;
    if (capping != nullptr && capping->BuffersHandedOut() > 0)
        cap = setup.cap;
    std::optional<size_t> failAt = run.refusedAt;
    for (size_t i = 0; i < run.samples.size() && cap; ++i)
    {
        const Planned& sample = run.samples[i];
        if (failAt && i >= *failAt)
            break;
        if (sample.bytes.size() >= sample.width && *cap < LONG(OutputValueBytes(setup.row.row, sample.width)))
            failAt = i;
    }
    const std::vector<GraphEvent> events = EventsUntil(chain.graph, failAt ? EC_ERRORABORT : EC_COMPLETE);
    chain.graph.control->Stop();

    std::ostringstream out;
    const std::vector<HRESULT> results = chain.source->Pin()->DeliverResults();
    if (results.size() != run.samples.size())
        out << results.size() << " samples pushed of " << run.samples.size() << "; ";
    for (size_t i = 0; i < results.size(); ++i)
    {
        const bool mustFail = failAt && i >= *failAt;
        if (mustFail == SUCCEEDED(results[i]))
        {
            out << "sample " << i << " answered 0x" << std::hex << results[i] << std::dec << "; ";
            break;
        }
    }
    size_t completes = 0;
    size_t aborts = 0;
    for (const GraphEvent& event : events)
    {
        if (event.code == EC_COMPLETE)
            ++completes;
        else if (event.code == EC_ERRORABORT)
        {
            if (aborts == 0 && completes != 0)
                out << "EC_COMPLETE before EC_ERRORABORT; ";
            // A clear error says what failed, not merely that something did.
            const HRESULT hr = HRESULT(event.param1);
            if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_UNEXPECTED)
                out << "an abort with 0x" << std::hex << hr << std::dec << "; ";
            ++aborts;
        }
    }
    if (!failAt && (aborts != 0 || completes != 1))
        out << "a success with " << aborts << " aborts and " << completes << " completions; ";
    if (failAt && aborts != 1)
        out << aborts << " aborts for one failed stream; ";

    const std::vector<ReceivedSample> received = chain.sink->Samples();
    // Buffers a downstream pin holds on to cannot grow, so they bind the pieces.
    const LONG wanted = setup.holdLast                  ? 0
                        : setup.row.row == Row::Adapter ? kSampleBytes
                                                        : kSampleBytes / (plan.from / 8);
    size_t accounted = 0;
    const size_t delivered = failAt ? *failAt : run.samples.size();
    for (size_t i = 0; i < delivered; ++i)
    {
        const std::vector<const ReceivedSample*> pieces = PiecesOf(received, i);
        accounted += pieces.size();
        const std::string problem = CheckPieces(setup.row.row, run.samples[i], i, pieces, cap, wanted);
        if (!problem.empty())
        {
            out << problem;
            break;
        }
    }
    if (out.tellp() == 0 && accounted != received.size())
        out << received.size() - accounted << " samples delivered after the stream failed or outside it; ";
    return out.str();
}

std::string Describe(const Neighbours& setup, TestFamily family, const WidthPlan& plan)
{
    std::ostringstream out;
    out << setup.row.name << (setup.grabbers.before ? ", grabber before" : "")
        << (setup.grabbers.between ? ", grabber between" : "") << (setup.grabbers.after ? ", grabber after" : "");
    if (setup.notified >= 0)
        out << ", notified " << setup.notified << "-byte allocator";
    if (setup.cap >= 0)
        out << ", downstream grants " << setup.cap << " bytes" << (setup.capReportsRequest ? " (says more)" : "");
    if (setup.holdLast)
        out << ", downstream holds its last sample";
    const char* families[] = {"audio", "signal-2", "signal", "signal ex"};
    out << ", " << families[int(family)] << " " << plan.from << "-bit";
    if (plan.to != 0)
        out << " changed to " << plan.to << "-bit";
    return out.str();
}

void RunFamily(StressCase& stress, const std::vector<Neighbours>& setups)
{
    std::mt19937 random(1717);
    const TestFamily families[] = {TestFamily::Audio, TestFamily::Signal, TestFamily::Signal2};
    size_t turn = 0;
    for (const Neighbours& setup : setups)
    {
        for (const WidthPlan& plan : kWidthPlans)
        {
            const TestFamily family = families[turn++ % 3];
            const std::string problem = RunOnce(setup, family, plan, random);
            std::fflush(stdout);
            EXPECT_TRUE(stress.Count(problem.empty())) << Describe(setup, family, plan) << ": " << problem;
        }
    }
}

class NeighbourAllocatorStress : public GraphTest
{};

TEST_F(NeighbourAllocatorStress, UpstreamAllocatorsThatSayLittleOrNothingLoseNoMark)
{
    // About 2 s; a filter that cuts samples into 1-byte pieces takes a minute or two, a hang for ever.
    StressCase stress("upstream allocators of every size", 300);
    std::vector<Neighbours> setups;
    for (const RowCase& row : kRows)
    {
        for (const LONG notified : {-1L, 0L, 16L, 4095L})
            setups.push_back({row, {}, notified});
        setups.push_back({row, {true, false, false}});
        if (row.row == Row::Chained)
            setups.push_back({row, {false, true, false}, 0});
    }
    RunFamily(stress, setups);
    EXPECT_EQ(stress.Tried(), stress.Held());
}

TEST_F(NeighbourAllocatorStress, DownstreamAllocatorsThatGrantLessGetWholeValuesOrAClearAbort)
{
    // About 5 s; a filter that cuts samples into 1-byte pieces takes a minute or two, a hang for ever.
    StressCase stress("downstream allocators that grant less", 300);
    std::vector<Neighbours> setups;
    for (const RowCase& row : kRows)
    {
        setups.push_back({row, {false, false, true}});
        setups.push_back({row, {}, -1, 1000, false});
        for (const LONG cap : {0L, 1L, 3L, 4L, 4095L})
            setups.push_back({row, {}, cap == 4095 ? 0 : -1, cap, true});
        for (const LONG notified : {-1L, 4095L})
            setups.push_back({row, {}, notified, -1, false, true});
        setups.push_back({row, {true, false, false}, -1, -1, false, true});
    }
    RunFamily(stress, setups);
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// The platform's own filters around ours, as a user builds the graph for a
// WAV file: File Source (Async.) -> WAVE Parser -> [Sample Grabber] ->
// adapter -> [Sample Grabber] -> change detection -> Sample Grabber -> Null
// Renderer, the last grabber recording; and the adapter alone. The parser
// delivers 4096-byte samples, so each must come out as one buffer.
TEST_F(NeighbourAllocatorStress, ThePlatformsFiltersAroundBothFiltersGetExactMarksInWholeSamples)
{
    constexpr size_t kValues = 200000;
    std::mt19937 random(4242);
    std::vector<std::int16_t> values;
    std::int16_t value = 0;
    while (values.size() < kValues)
    {
        if (random() % 3 == 0)
            value = random() % 4 == 0 ? std::int16_t(random()) : std::int16_t(random() % 5 - 2);
        values.push_back(value);
    }
    CTestWavFile wav(values);
    ASSERT_TRUE(wav.IsValid());
    const size_t parserSamples = (wav.Data().size() + 4095) / 4096;

    StressCase stress("the platform's filters as neighbours", 60);
    for (const Row row : {Row::Adapter, Row::Chained})
    {
        for (const bool before : {false, true})
        {
            for (const bool between : {false, true})
            {
                if (row == Row::Adapter && between)
                    continue;
                std::ostringstream problem;
                {
                    FilterGraph graph;
                    std::vector<ComPtr<IBaseFilter>> chain = {CreateFilter(CLSID_AsyncReader),
                                                              CreateFilter(CLSID_WAVEParser)};
                    if (before)
                        chain.push_back(CreateFilter(CLSID_SampleGrabber));
                    chain.push_back(CreateFilter(CLSID_VqxSignalAdapter));
                    if (between)
                        chain.push_back(CreateFilter(CLSID_SampleGrabber));
                    if (row == Row::Chained)
                        chain.push_back(CreateFilter(CLSID_VqxChangeDetection));
                    const ComPtr<IBaseFilter> recording = CreateFilter(CLSID_SampleGrabber);
                    chain.push_back(recording);
                    chain.push_back(CreateFilter(CLSID_NullRenderer));
                    for (size_t i = 0; i < chain.size(); ++i)
                    {
                        ASSERT_TRUE(chain[i]) << "filter " << i;
                        graph.Add(chain[i].Get(), (L"filter " + std::to_wstring(i)).c_str());
                    }
                    ComPtr<IFileSourceFilter> file;
                    ASSERT_EQ(S_OK, chain[0].As(&file));
                    ASSERT_EQ(S_OK, file->Load(wav.Path().c_str(), nullptr));
                    ComPtr<ISampleGrabber> grabber;
                    ASSERT_EQ(S_OK, recording.As(&grabber));
                    const ComPtr<CSampleRecorder> recorder = Velotra::Adopt(new CSampleRecorder);
                    ASSERT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));

                    for (size_t i = 0; i + 1 < chain.size() && problem.tellp() == 0; ++i)
                    {
                        const HRESULT hr = graph.Connect(PinOf(chain[i].Get(), PINDIR_OUTPUT).Get(),
                                                         PinOf(chain[i + 1].Get(), PINDIR_INPUT).Get());
                        if (FAILED(hr))
                            problem << "link " << i << " not connected (0x" << std::hex << hr << std::dec << "); ";
                    }
                    if (problem.tellp() == 0)
                    {
                        const std::vector<FilterGraph::Event> events = graph.RunUntilEnded();
                        const bool aborted = std::any_of(events.begin(), events.end(), [](const FilterGraph::Event& e) {
                            return e.code == EC_ERRORABORT;
                        });
                        if (aborted || events.empty() || events.back().code != EC_COMPLETE)
                            problem << "the run did not complete cleanly; ";
                        const std::vector<BYTE> expected =
                            row == Row::Adapter ? wav.Data() : ReferenceMarker{}.Mark(wav.Data(), 2, true);
                        const std::vector<BYTE> got = recorder->Bytes();
                        if (got != expected)
                            problem << got.size() << " bytes recorded for " << expected.size() << ", or wrong ones; ";
                        if (recorder->BufferCount() > parserSamples)
                            problem << recorder->BufferCount() << " output buffers for " << parserSamples
                                    << " parser samples; ";
                    }
                    grabber->SetCallback(nullptr, 1);
                }
                EXPECT_TRUE(stress.Count(problem.str().empty()))
                    << (row == Row::Adapter ? "adapter" : "adapter -> change detection")
                    << (before ? ", grabber before" : "") << (between ? ", grabber between" : "") << ": "
                    << problem.str();
            }
        }
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
