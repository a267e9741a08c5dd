// Run, Pause and Stop in a random order (fixed seed) and flushes while the
// source streams, then a fresh stream through the same filter, marked
// exactly. During the storm every sample that arrives is checked for what
// depends on it alone: its length and every mark but a continued first one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

#include "stresscase.h"
#include "stressgraph.h"
#include "testsourcepin.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr int kRoundsPerType = 300;
constexpr REFERENCE_TIME kSampleTime = 10000; // MakeStream's sample i starts at i * kSampleTime

// What a sample received during the storm must show whatever was dropped
// before it: the script item it came from (found by its start time), as
// many marks as that item has values, and every mark that compares within
// the sample equal to the reference; empty when it holds.
std::string CheckStormSample(const ReceivedSample& sample, const Stream& stream)
{
    std::ostringstream out;
    const REFERENCE_TIME index = sample.start / kSampleTime;
    if (sample.start % kSampleTime != 0 || index < 0 || index >= REFERENCE_TIME(stream.marks.size()))
    {
        out << "a sample starting at " << sample.start << " that the source never sent";
        return out.str();
    }
    const std::vector<BYTE>& marks = stream.marks[size_t(index)];
    const bool discontinuity = stream.script[size_t(index)].discontinuity;
    if (sample.data.size() != marks.size())
        out << "sample " << index << ": " << sample.data.size() << " marks for " << marks.size() << " values";
    else if (!marks.empty() && sample.data[0] != 127 && sample.data[0] != 128)
        out << "sample " << index << ": first mark " << int(sample.data[0]);
    else if (!marks.empty() && discontinuity && sample.data[0] != marks[0])
        out << "sample " << index << ": wrong first mark after a discontinuity";
    else if (marks.size() > 1 && !std::equal(marks.begin() + 1, marks.end(), sample.data.begin() + 1))
        out << "sample " << index << ": wrong marks";
    return out.str();
}

// Waits as a window's thread does: messages other threads send to its
// windows are handled meanwhile.
void PumpFor(DWORD ms)
{
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now), QS_ALLINPUT);
    }
}

class StateChangeStress : public GraphTest
{};

TEST_F(StateChangeStress, RandomStateChangesAndFlushesWhileStreamingThenAFreshStreamIsMarkedExactly)
{
    // Each type with another way of delivering: plainly, into a sink that
    // takes its time (so Stop meets a Receive in progress), and through the
    // source's output queue. A property page's window on this thread takes
    // the filter's notifications throughout.
    struct Storm
    {
        AcceptedType type;
        DWORD receiveDelayMs;
        bool outputQueue;
    };
    const Storm storms[] = {
        {{"audio 0xB370 8-bit", {TestFamily::Audio, kTagB370, 1, 8, kTestRate}}, 0, false},
        {{"audio PCM 16-bit, slow sink", {TestFamily::Audio, 1, 1, 16, kTestRate}}, 1, false},
        {{"signal 32-bit, output queue", {TestFamily::Signal, kTagB380, 0, 32, kTestRate}}, 0, true},
    };
    std::uint32_t seed = 1000;
    for (const Storm& s : storms)
    {
        const AcceptedType& type = s.type;
        SCOPED_TRACE(type.name);
        StressCase stress(std::string("state changes and flushes, ") + type.name, 120);
        const CMediaType input = MakeSignalType(type.fields);
        const unsigned width = type.fields.bits / 8;
        const Stream storm = MakeStream(width, seed++, 60);

        TestSourceOptions looping;
        looping.loop = true;
        looping.endOfStream = false;
        looping.bufferCount = 3;
        looping.useOutputQueue = s.outputQueue;
        TestSinkOptions sinkOptions;
        sinkOptions.receiveDelayMs = s.receiveDelayMs;
        StressChain chain(input, storm.script, looping, sinkOptions);
        ASSERT_TRUE(chain.filter);
        NotificationWindow page;
        Microsoft::WRL::ComPtr<IVqxNotifyPropertyPage> notify;
        ASSERT_EQ(S_OK, chain.filter.As(&notify));
        ASSERT_EQ(S_OK, notify->SetNotifyWindow(page.Handle()));
        ASSERT_EQ(S_OK, notify->SetStateMessage(kTestMessage));
        ASSERT_EQ(S_OK, notify->SetConnectionMessage(kTestMessage + 1));
        ASSERT_EQ(S_OK, notify->SetChangeMessage(kTestMessage + 2));
        ASSERT_EQ(S_OK, chain.Connect());

        std::mt19937 random(seed);
        size_t checked = 0;   // samples checked during the storm
        bool stopped = false; // the last operation was a Stop; the records are cleared each round
        for (int round = 0; round < kRoundsPerType; ++round)
        {
            std::ostringstream failure;
            if (stopped && chain.sink->SampleCount() != 0)
                failure << "round " << round << ": samples taken after Stop; ";
            size_t samplesWhenStopped = SIZE_MAX;

            HRESULT hr = S_OK;
            const unsigned op = random() % 5;
            switch (op)
            {
            case 0:
                hr = chain.graph.control->Run();
                break;
            case 1:
                hr = chain.graph.control->Pause();
                break;
            case 2:
                hr = chain.graph.control->Stop();
                samplesWhenStopped = chain.sink->SampleCount();
                break;
            case 3:
                // A seek in the source: a flush from the application's thread
                // while the push thread may be inside Receive.
                hr = chain.source->Pin()->DeliverBeginFlush();
                Sleep(random() % 2);
                if (SUCCEEDED(hr))
                    hr = chain.source->Pin()->DeliverEndFlush();
                break;
            default:
                break;
            }
            if (FAILED(hr))
                failure << "round " << round << ": operation " << op << " failed with 0x" << std::hex << hr << std::dec
                        << "; ";
            PumpFor(random() % 4);

            const std::vector<ReceivedSample> received = chain.sink->Samples();
            chain.sink->ClearRecords();
            stopped = samplesWhenStopped != SIZE_MAX;
            if (stopped && received.size() != samplesWhenStopped)
                failure << "round " << round << ": samples taken after Stop; ";
            checked += received.size();
            for (const ReceivedSample& sample : received)
            {
                const std::string problem = CheckStormSample(sample, storm);
                if (!problem.empty())
                {
                    failure << "round " << round << ": " << problem << "; ";
                    break;
                }
            }
            const std::string message = failure.str();
            EXPECT_TRUE(stress.Count(message.empty())) << message;
        }
        ASSERT_EQ(S_OK, chain.graph.control->Stop());
        std::printf("[stress] %zu samples checked during the storm\n", checked);

        // A fresh stream from a new source into the same filter and sink.
        const Stream fresh = MakeStream(width, seed++, 120);
        ASSERT_EQ(S_OK, chain.graph.graph->Disconnect(chain.source->Pin()));
        ASSERT_EQ(S_OK, chain.graph.graph->Disconnect(chain.filterIn.Get()));
        TestSourceOptions plain;
        plain.alsoAccept.push_back(ReconnectionType(input));
        auto* source = new CTestSourceFilter(input, fresh.script, plain);
        const ComPtr<IBaseFilter> sourceFilter = Velotra::Adopt(static_cast<IBaseFilter*>(source));
        chain.graph.Add(sourceFilter.Get(), L"fresh source");
        ASSERT_EQ(S_OK, chain.graph.Connect(source->Pin(), chain.filterIn.Get()));
        chain.sink->ClearRecords();
        chain.graph.RunToCompletion();
        const std::string marks = CompareMarks(chain.sink->Samples(), fresh);
        EXPECT_TRUE(stress.Count(marks.empty())) << "fresh stream after the storm: " << marks;
        size_t stateMessages = 0;
        for (const auto& message : page.Take())
            stateMessages += message.first == kTestMessage ? 1 : 0;
        EXPECT_TRUE(stress.Count(stateMessages > 0)) << "the page heard of no state change";
        ASSERT_EQ(S_OK, notify->SetNotifyWindow(nullptr));
        EXPECT_EQ(stress.Tried(), stress.Held());
    }
}

} // namespace
