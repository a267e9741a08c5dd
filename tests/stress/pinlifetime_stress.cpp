// The filter's pins under the two lifetime hazards of a graph editor: two
// threads asking a fresh filter for its pins at once, and pins a caller
// still holds after the filter's last release. Every request finds both
// pins; a held pin answers every call without touching a freed filter.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <vector>

#include "stresscase.h"
#include "stressgraph.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr int kFreshFilters = 400;
constexpr int kHeldPinRounds = 60;

// What one thread found when it asked for the pins: empty when it found
// one input and one output pin.
std::string AskForPins(IBaseFilter* filter)
{
    ComPtr<IEnumPins> pins;
    if (filter->EnumPins(&pins) != S_OK)
        return "EnumPins failed";
    IPin* found[3] = {};
    ULONG count = 0;
    pins->Next(3, found, &count);
    int inputs = 0;
    int outputs = 0;
    for (ULONG i = 0; i < count; ++i)
    {
        PIN_DIRECTION direction;
        if (found[i]->QueryDirection(&direction) == S_OK)
            (direction == PINDIR_INPUT ? inputs : outputs) += 1;
        found[i]->Release();
    }
    // Pin ids are the pins' places: the output is the second.
    ComPtr<IPin> output;
    const HRESULT hr = filter->FindPin(L"2", &output);
    PIN_DIRECTION direction = PINDIR_INPUT;
    std::ostringstream out;
    if (inputs != 1 || outputs != 1)
        out << "enumerated " << inputs << " input and " << outputs << " output pins";
    else if (hr != S_OK || !output || output->QueryDirection(&direction) != S_OK || direction != PINDIR_OUTPUT)
        out << "FindPin(\"2\") answered 0x" << std::hex << hr << " without the output pin";
    return out.str();
}

struct Racer
{
    IBaseFilter* filter;
    std::atomic<int>* ready;
    std::string problem;
};

DWORD WINAPI RaceForPins(void* context)
{
    auto* racer = static_cast<Racer*>(context);
    // Both threads start together, so that both find the pins unmade.
    racer->ready->fetch_add(1);
    while (racer->ready->load() < 2)
        YieldProcessor();
    racer->problem = AskForPins(racer->filter);
    return 0;
}

// Heap blocks of every small size, filled with a pattern, taken while held
// pins are used: a freed filter's memory is reused and holds the pattern,
// so a call through a dangling filter pointer faults instead of passing.
class HeapPoison
{
public:
    HeapPoison()
    {
        for (size_t size = 16; size <= 4096; size += 16)
            for (int i = 0; i < 4; ++i)
                m_blocks.emplace_back(new std::vector<BYTE>(size, 0xCC));
    }

private:
    std::vector<std::unique_ptr<std::vector<BYTE>>> m_blocks;
};

// Calls on a pin whose filter is gone; empty when every answer was sound.
std::string UseHeldPin(IPin* pin, IPin* other)
{
    std::ostringstream out;
    PIN_INFO info{};
    if (pin->QueryPinInfo(&info) != S_OK)
        out << "QueryPinInfo failed; ";
    const bool detached = info.pFilter == nullptr;
    if (info.pFilter != nullptr)
    {
        // A pin may keep its filter alive; then the filter must work.
        FILTER_INFO filterInfo{};
        if (info.pFilter->QueryFilterInfo(&filterInfo) != S_OK)
            out << "the filter QueryPinInfo gave does not answer; ";
        else if (filterInfo.pGraph != nullptr)
            filterInfo.pGraph->Release();
        info.pFilter->Release();
    }
    PIN_DIRECTION direction;
    pin->QueryDirection(&direction);
    LPWSTR id = nullptr;
    if (pin->QueryId(&id) == S_OK)
        CoTaskMemFree(id);
    ComPtr<IPin> peer;
    if (pin->ConnectedTo(&peer) != VFW_E_NOT_CONNECTED)
        out << "a held pin claims a connection; ";
    AM_MEDIA_TYPE mt{};
    if (pin->ConnectionMediaType(&mt) == S_OK)
        FreeMediaType(mt);
    const CMediaType type = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    pin->QueryAccept(&type);
    ComPtr<IEnumMediaTypes> types;
    if (pin->EnumMediaTypes(&types) == S_OK)
    {
        AM_MEDIA_TYPE* next = nullptr;
        while (types->Next(1, &next, nullptr) == S_OK)
            DeleteMediaType(next);
    }
    if (pin->Connect(other, &type) == S_OK)
    {
        // Only a pin that kept its filter alive may still connect.
        if (detached)
            out << "a pin without a filter connected; ";
        pin->Disconnect();
        other->Disconnect();
    }
    pin->Disconnect();
    pin->EndOfStream();
    pin->BeginFlush();
    pin->EndFlush();
    pin->NewSegment(0, 10000, 1.0);
    ComPtr<IMemInputPin> memInput;
    if (SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&memInput))))
    {
        ComPtr<IMemAllocator> allocator;
        memInput->GetAllocator(&allocator);
        if (allocator)
            memInput->NotifyAllocator(allocator.Get(), FALSE);
        memInput->ReceiveCanBlock();
    }
    ComPtr<IVqxPin> vqx;
    if (SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&vqx))))
    {
        ComPtr<IVqxStreamDescription> description;
        vqx->GetStreamDescription(&description);
        vqx->PropagateStreamDescription();
        BOOL enabled = FALSE;
        vqx->GetStreamEnabled(&enabled);
        vqx->PropagateStreamEnabled();
        ULONG demand = 0;
        vqx->GetDemand(&demand);
        vqx->PropagateDemand();
    }
    return out.str();
}

class PinLifetimeStress : public GraphTest
{};

TEST_F(PinLifetimeStress, TwoThreadsAskingAFreshFilterForItsPinsBothFindThem)
{
    StressCase stress("pins asked for by two threads at once", 60);
    for (int i = 0; i < kFreshFilters; ++i)
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
        std::atomic<int> ready{0};
        Racer racers[2] = {{filter.Get(), &ready, {}}, {filter.Get(), &ready, {}}};
        HANDLE threads[2] = {CreateThread(nullptr, 0, RaceForPins, &racers[0], 0, nullptr),
                             CreateThread(nullptr, 0, RaceForPins, &racers[1], 0, nullptr)};
        ASSERT_NE(nullptr, threads[0]);
        ASSERT_NE(nullptr, threads[1]);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        for (const Racer& racer : racers)
            EXPECT_TRUE(stress.Count(racer.problem.empty())) << "filter " << i << ": " << racer.problem;
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

TEST_F(PinLifetimeStress, PinsHeldAfterTheFiltersLastReleaseAnswerEveryCall)
{
    StressCase stress("pins held after the filter's release", 60);
    const CMediaType input = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    for (int round = 0; round < kHeldPinRounds; ++round)
    {
        // Fresh, connected, or run to the end before the graph lets go.
        const int how = round % 3;
        ComPtr<IPin> in;
        ComPtr<IPin> out;
        auto* other = new StressChain(input, {TestScriptItem::Sample({1, 0, 2, 0})});
        {
            StressChain chain(input, {TestScriptItem::Sample({1, 0, 2, 0})});
            ASSERT_TRUE(chain.filter);
            if (how >= 1)
            {
                ASSERT_EQ(S_OK, chain.Connect());
            }
            if (how == 2)
                chain.graph.RunToCompletion();
            in = chain.filterIn;
            out = chain.filterOut;
        }
        std::string problem;
        {
            HeapPoison poison;
            problem = UseHeldPin(in.Get(), other->source->Pin());
            problem += UseHeldPin(out.Get(), other->sink->Pin());
        }
        in.Reset();
        out.Reset();
        delete other;
        EXPECT_TRUE(stress.Count(problem.empty())) << "round " << round << ": " << problem;
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
