// NULL out pointers on every method of the filter, its pins, their
// enumerators and the module's class factory, with the filter fresh and
// with it connected in a graph: each call answers E_POINTER (or the
// platform's documented answer where it has another), never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "stresscase.h"
#include "stressgraph.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

// A call that is described now and made later. The list is built in full before RunCalls makes the
// first call, so whatever a closure points at must live until then.
struct NullCall
{
    std::string name;
    std::function<HRESULT()> call;
    std::vector<HRESULT> answers; // what a sound implementation may answer
};

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// QueryInterface with a NULL result for each interface (offered or not).
void AddQueries(std::vector<NullCall>& calls, const std::string& object, IUnknown* unknown,
                std::initializer_list<std::pair<const char*, IID>> iids)
{
    for (const auto& [name, iid] : iids)
    {
        // The binding is copied into a plain variable because a lambda cannot capture a structured
        // binding before C++20.
        const IID id = iid;
        // E_POINTER is asked for even where the object does not offer the interface, so the check
        // of the result pointer has to come before the lookup that would answer E_NOINTERFACE. The
        // closure holds a raw pointer and takes no reference.
        calls.push_back({object + " QueryInterface(" + name + ", NULL)",
                         [unknown, id] { return unknown->QueryInterface(id, nullptr); },
                         {E_POINTER}});
    }
}

void AddMediaTypeEnumerator(std::vector<NullCall>& calls, const std::string& pin, IPin* p)
{
    ComPtr<IEnumMediaTypes> types;
    // A pin that hands out no enumerator adds no calls and reports nothing here; EnumMediaTypes
    // itself is tested by AddPin with a NULL result.
    if (FAILED(p->EnumMediaTypes(&types)) || !types)
        return;
    IEnumMediaTypes* e = types.Get();
    const std::string object = pin + " IEnumMediaTypes";
    AddQueries(calls, object, e, {{"IUnknown", IID_IUnknown}, {"IEnumMediaTypes", IID_IEnumMediaTypes}});
    // The closures capture the ComPtr by value and so keep the enumerator alive after this
    // function returns, also for the raw pointer given to AddQueries. They share one enumerator
    // and therefore its position.
    calls.push_back(
        {object + "::Next(1, NULL, NULL)", [types] { return types->Next(1, nullptr, nullptr); }, {E_POINTER}});
    // The count pointer is valid here, so the missing array is the one thing wrong with the call.
    calls.push_back({object + "::Next(2, NULL, &n)",
                     [types] {
                         ULONG n = 0;
                         return types->Next(2, nullptr, &n);
                     },
                     {E_POINTER}});
    // COM lets the count pointer be NULL when one element is asked for. With two the caller could
    // not learn how many came, so the call has to fail.
    calls.push_back({object + "::Next(2, types, NULL)",
                     [types] {
                         // Starts out as null pointers, so that an entry the enumerator filled in
                         // can be told from one it left alone.
                         AM_MEDIA_TYPE* got[2] = {};
                         const HRESULT hr = types->Next(2, got, nullptr);
                         for (AM_MEDIA_TYPE* mt : got)
                             if (mt != nullptr && hr != E_INVALIDARG)
                                 DeleteMediaType(mt);
                         // Puts the shared enumerator back to its start in case the call moved it
                         // on before failing.
                         types->Reset();
                         return hr;
                     },
                     {E_INVALIDARG, E_POINTER}});
    calls.push_back({object + "::Clone(NULL)", [types] { return types->Clone(nullptr); }, {E_POINTER}});
}

void AddPinEnumerator(std::vector<NullCall>& calls, IBaseFilter* filter)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return;
    // The raw pointer stays valid because the calls added below hold the same enumerator through a
    // ComPtr.
    AddQueries(calls, "IEnumPins", pins.Get(), {{"IUnknown", IID_IUnknown}, {"IEnumPins", IID_IEnumPins}});
    calls.push_back(
        {"IEnumPins::Next(1, NULL, NULL)", [pins] { return pins->Next(1, nullptr, nullptr); }, {E_POINTER}});
    calls.push_back({"IEnumPins::Next(2, NULL, &n)",
                     [pins] {
                         ULONG n = 0;
                         return pins->Next(2, nullptr, &n);
                     },
                     {E_POINTER}});
    // The same rule for a missing count as with media types, but pins are reference counted, so an
    // entry that was filled in is released and not deleted.
    calls.push_back({"IEnumPins::Next(2, pins, NULL)",
                     [pins] {
                         IPin* got[2] = {};
                         const HRESULT hr = pins->Next(2, got, nullptr);
                         for (IPin* p : got)
                             if (p != nullptr && hr != E_INVALIDARG)
                                 p->Release();
                         // Rewinds for the calls that share this enumerator.
                         pins->Reset();
                         return hr;
                     },
                     {E_INVALIDARG, E_POINTER}});
    calls.push_back({"IEnumPins::Clone(NULL)", [pins] { return pins->Clone(nullptr); }, {E_POINTER}});
}

// connectRefused: another failure the pin gives any Connect first (an
// output pin whose filter's input is not connected).
void AddPin(std::vector<NullCall>& calls, const std::string& name, IPin* pin, IPin* peerCandidate, bool input,
            HRESULT connectRefused = E_POINTER)
{
    // The list mixes interfaces a pin may offer with ones it has no reason to, such as
    // IBaseFilter; the expected answer is E_POINTER for both kinds.
    AddQueries(calls, name, pin,
               {{"IUnknown", IID_IUnknown},
                {"IPin", IID_IPin},
                {"IQualityControl", IID_IQualityControl},
                {"IVqxPin", IID_IVqxPin},
                {"IVqxObject", IID_IVqxObject},
                {"IMemInputPin", IID_IMemInputPin},
                {"IMediaSeeking", IID_IMediaSeeking},
                {"IMediaPosition", IID_IMediaPosition},
                {"IBaseFilter", IID_IBaseFilter}});
    // With the default argument both accepted answers are E_POINTER. For an output pin with an
    // unconnected input FilterCalls passes E_FAIL, as the pin may refuse before it looks at the
    // peer.
    calls.push_back({name + "::Connect(NULL, NULL)",
                     [pin] { return pin->Connect(nullptr, nullptr); },
                     {E_POINTER, connectRefused}});
    calls.push_back({name + "::ReceiveConnection(NULL, NULL)",
                     [pin] { return pin->ReceiveConnection(nullptr, nullptr); },
                     {E_POINTER}});
    // The peer is a real pin, so the missing media type is what has to be noticed. In the
    // connected run the pin is already taken, and E_POINTER is still the one answer accepted.
    calls.push_back({name + "::ReceiveConnection(pin, NULL)",
                     [pin, peerCandidate] { return pin->ReceiveConnection(peerCandidate, nullptr); },
                     {E_POINTER}});
    calls.push_back({name + "::ConnectedTo(NULL)", [pin] { return pin->ConnectedTo(nullptr); }, {E_POINTER}});
    calls.push_back(
        {name + "::ConnectionMediaType(NULL)", [pin] { return pin->ConnectionMediaType(nullptr); }, {E_POINTER}});
    calls.push_back({name + "::QueryPinInfo(NULL)", [pin] { return pin->QueryPinInfo(nullptr); }, {E_POINTER}});
    calls.push_back({name + "::QueryDirection(NULL)", [pin] { return pin->QueryDirection(nullptr); }, {E_POINTER}});
    calls.push_back({name + "::QueryId(NULL)", [pin] { return pin->QueryId(nullptr); }, {E_POINTER}});
    calls.push_back({name + "::QueryAccept(NULL)", [pin] { return pin->QueryAccept(nullptr); }, {E_POINTER}});
    calls.push_back({name + "::EnumMediaTypes(NULL)", [pin] { return pin->EnumMediaTypes(nullptr); }, {E_POINTER}});
    // IPin allows E_NOTIMPL here, which tells the graph manager that each input pin connects to
    // each output pin.
    calls.push_back({name + "::QueryInternalConnections(NULL, NULL)",
                     [pin] { return pin->QueryInternalConnections(nullptr, nullptr); },
                     {E_POINTER, E_NOTIMPL}});
    AddMediaTypeEnumerator(calls, name, pin);

    ComPtr<IVqxPin> vqx;
    // These calls are added only if the pin offers the interface; a pin without it shortens the
    // list and causes no failure.
    if (SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&vqx))))
    {
        calls.push_back({name + " IVqxPin::GetStreamDescription(NULL)",
                         [vqx] { return vqx->GetStreamDescription(nullptr); },
                         {E_POINTER}});
        calls.push_back({name + " IVqxPin::GetDescriptionExtension1(NULL)",
                         [vqx] { return vqx->GetDescriptionExtension1(nullptr); },
                         {E_POINTER}});
        calls.push_back({name + " IVqxPin::GetDescriptionExtension2(NULL)",
                         [vqx] { return vqx->GetDescriptionExtension2(nullptr); },
                         {E_POINTER}});
        calls.push_back(
            {name + " IVqxPin::GetStreamEnabled(NULL)", [vqx] { return vqx->GetStreamEnabled(nullptr); }, {E_POINTER}});
        calls.push_back({name + " IVqxPin::GetDemand(NULL)", [vqx] { return vqx->GetDemand(nullptr); }, {E_POINTER}});
        // Setting a description is tried on the output pin alone; the input pin is asked just for
        // the getters above.
        if (!input)
            calls.push_back({name + " IVqxPin::SetStreamDescription(NULL)",
                             [vqx] { return vqx->SetStreamDescription(nullptr); },
                             {E_POINTER}});
    }
    ComPtr<IMemInputPin> memInput;
    // IMemInputPin is what an upstream pin uses to hand over samples, so it is looked for on the
    // input pin only.
    if (input && SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&memInput))))
    {
        AddQueries(calls, name + " IMemInputPin", memInput.Get(), {{"IUnknown", IID_IUnknown}});
        calls.push_back({name + " IMemInputPin::GetAllocator(NULL)",
                         [memInput] { return memInput->GetAllocator(nullptr); },
                         {E_POINTER}});
        calls.push_back({name + " IMemInputPin::NotifyAllocator(NULL, FALSE)",
                         [memInput] { return memInput->NotifyAllocator(nullptr, FALSE); },
                         {E_POINTER}});
        // The base interface lets a pin without special wishes answer E_NOTIMPL, so both answers
        // count.
        calls.push_back({name + " IMemInputPin::GetAllocatorRequirements(NULL)",
                         [memInput] { return memInput->GetAllocatorRequirements(nullptr); },
                         {E_POINTER, E_NOTIMPL}});
        calls.push_back(
            {name + " IMemInputPin::Receive(NULL)", [memInput] { return memInput->Receive(nullptr); }, {E_POINTER}});
        // The count says one sample but there is no array, so the pin has to check the pointer
        // before it reads the first entry.
        calls.push_back({name + " IMemInputPin::ReceiveMultiple(NULL, 1, &n)",
                         [memInput] {
                             long n = 0;
                             return memInput->ReceiveMultiple(nullptr, 1, &n);
                         },
                         {E_POINTER}});
        // The array exists, but its one entry is null as well, which spares the test from making a
        // sample. Both faults lead to the same E_POINTER.
        calls.push_back({name + " IMemInputPin::ReceiveMultiple(samples, 1, NULL)",
                         [memInput] {
                             IMediaSample* none = nullptr;
                             return memInput->ReceiveMultiple(&none, 1, nullptr);
                         },
                         {E_POINTER}});
    }
}

// Lists the calls for one filter in its present state. The closures keep the filter and the two
// peer pins as raw pointers, so the caller must hold those objects until RunCalls has returned.
std::vector<NullCall> FilterCalls(IBaseFilter* filter, IPin* sourcePin, IPin* sinkPin)
{
    std::vector<NullCall> calls;
    AddQueries(calls, "filter", filter,
               {{"IUnknown", IID_IUnknown},
                {"IBaseFilter", IID_IBaseFilter},
                {"IMediaFilter", IID_IMediaFilter},
                {"IPersist", IID_IPersist},
                {"IPersistStream", IID_IPersistStream},
                {"IAMovieSetup", IID_IAMovieSetup},
                {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages},
                {"IVqxNotifyPropertyPage", IID_IVqxNotifyPropertyPage},
                {"IPin", IID_IPin}});
    calls.push_back({"filter EnumPins(NULL)", [filter] { return filter->EnumPins(nullptr); }, {E_POINTER}});
    calls.push_back(
        {"filter FindPin(\"In\", NULL)", [filter] { return filter->FindPin(L"In", nullptr); }, {E_POINTER}});
    // Here the result pointer is valid and the name is NULL, so not finding a pin is accepted too.
    // Should a pin come back after all, its reference is released to keep the filter's count
    // right.
    calls.push_back({"filter FindPin(NULL, &pin)",
                     [filter] {
                         IPin* pin = nullptr;
                         const HRESULT hr = filter->FindPin(nullptr, &pin);
                         if (pin != nullptr)
                             pin->Release();
                         return hr;
                     },
                     {E_POINTER, VFW_E_NOT_FOUND}});
    calls.push_back(
        {"filter QueryFilterInfo(NULL)", [filter] { return filter->QueryFilterInfo(nullptr); }, {E_POINTER}});
    calls.push_back({"filter QueryVendorInfo(NULL)",
                     [filter] { return filter->QueryVendorInfo(nullptr); },
                     {E_POINTER, E_NOTIMPL}});
    calls.push_back({"filter GetState(0, NULL)", [filter] { return filter->GetState(0, nullptr); }, {E_POINTER}});
    calls.push_back({"filter GetSyncSource(NULL)", [filter] { return filter->GetSyncSource(nullptr); }, {E_POINTER}});
    calls.push_back({"filter GetClassID(NULL)", [filter] { return filter->GetClassID(nullptr); }, {E_POINTER}});

    ComPtr<IPersistStream> persist;
    // GetClassID is tried again through this interface: IBaseFilter and IPersistStream both derive
    // from IPersist, and each has its own way into the method.
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&persist))))
    {
        calls.push_back(
            {"IPersistStream::GetClassID(NULL)", [persist] { return persist->GetClassID(nullptr); }, {E_POINTER}});
        // For Load and Save the NULL is the stream itself and not a result, so the filter must
        // check it before reading or writing.
        calls.push_back({"IPersistStream::Load(NULL)", [persist] { return persist->Load(nullptr); }, {E_POINTER}});
        calls.push_back(
            {"IPersistStream::Save(NULL, TRUE)", [persist] { return persist->Save(nullptr, TRUE); }, {E_POINTER}});
        calls.push_back(
            {"IPersistStream::GetSizeMax(NULL)", [persist] { return persist->GetSizeMax(nullptr); }, {E_POINTER}});
    }
    ComPtr<ISpecifyPropertyPages> pages;
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&pages))))
        calls.push_back(
            {"ISpecifyPropertyPages::GetPages(NULL)", [pages] { return pages->GetPages(nullptr); }, {E_POINTER}});
    ComPtr<IAMovieSetup> setup;
    // QueryInterface is the one method tried, since Register and Unregister take no pointer at
    // all.
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&setup))))
        AddQueries(calls, "IAMovieSetup", setup.Get(), {{"IUnknown", IID_IUnknown}});
    ComPtr<IVqxNotifyPropertyPage> notify;
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&notify))))
        AddQueries(calls, "IVqxNotifyPropertyPage", notify.Get(), {{"IUnknown", IID_IUnknown}});

    AddPinEnumerator(calls, filter);
    // The reference is held for the rest of the function, because the output pin's expected answer
    // below depends on whether this pin is connected.
    const ComPtr<IPin> in = PinOf(filter, PINDIR_INPUT);
    if (in)
        AddPin(calls, "input pin", in.Get(), sourcePin, true);
    // The connection is looked up while the list is built: E_FAIL is accepted for a fresh filter
    // and not for a connected one. Do not change the connection between building the list and
    // running it.
    if (const ComPtr<IPin> out = PinOf(filter, PINDIR_OUTPUT))
        AddPin(calls, "output pin", out.Get(), sinkPin, false, in && IsConnected(in.Get()) ? E_POINTER : E_FAIL);
    return calls;
}

// The CreateInstance closures copy the ComPtr, so the list holds its own references to the
// factory, which also cover the raw pointer used by the queries.
std::vector<NullCall> FactoryCalls(const ComPtr<IClassFactory>& factory)
{
    std::vector<NullCall> calls;
    AddQueries(calls, "class factory", factory.Get(),
               {{"IUnknown", IID_IUnknown}, {"IClassFactory", IID_IClassFactory}});
    calls.push_back({"IClassFactory::CreateInstance(NULL, IBaseFilter, NULL)",
                     [factory] { return factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr); },
                     {E_POINTER}});
    // Asked once for the filter's interface and once for IUnknown, the one interface that an
    // aggregating caller may request.
    calls.push_back({"IClassFactory::CreateInstance(NULL, IUnknown, NULL)",
                     [factory] { return factory->CreateInstance(nullptr, IID_IUnknown, nullptr); },
                     {E_POINTER}});
    calls.push_back({"DllGetClassObject(filter, IClassFactory, NULL)",
                     [] {
                         // GetModuleHandleW adds no reference to the module, so this works only
                         // while something else keeps the DLL loaded; the factory held by the
                         // caller does that.
                         const HMODULE module = GetModuleHandleW(L"VqxChangeDetection.dll");
                         const auto get = module == nullptr
                                              ? nullptr
                                              : reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(
                                                    GetProcAddress(module, "DllGetClassObject")));
                         // E_UNEXPECTED is not among the accepted answers, so a missing module or
                         // export shows up as a failed case and is not passed over.
                         return get == nullptr ? E_UNEXPECTED
                                               : get(CLSID_VqxChangeDetection, IID_IClassFactory, nullptr);
                     },
                     {E_POINTER}});
    return calls;
}

// Makes the calls in list order and counts each one. A wrong answer is reported and the run goes
// on, whereas a crash would end the whole process.
void RunCalls(StressCase& stress, const std::vector<NullCall>& calls)
{
    for (const NullCall& c : calls)
    {
        const HRESULT hr = c.call();
        bool held = false;
        // One match among the accepted answers is enough. A failing code prints as its unsigned
        // digits, for example 80004005 for E_FAIL.
        for (HRESULT answer : c.answers)
            held = held || hr == answer;
        EXPECT_TRUE(stress.Count(held)) << c.name << " answered 0x" << std::hex << hr;
    }
}

class NullPointerStress : public GraphTest
{};

TEST_F(NullPointerStress, EveryMethodAnswersANullOutPointerWithoutFaulting)
{
    StressCase stress("NULL out pointers", 60);
    {
        // The module's class factory; it holds the module loaded meanwhile.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK,
                  CoGetClassObject(CLSID_VqxChangeDetection, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
        // The list is a temporary, so its references to the factory are gone at the end of this
        // statement, before the factory pointer itself is released.
        RunCalls(stress, FactoryCalls(factory));
    }
    const CMediaType input = MakeSignalType({TestFamily::Audio, 1, 1, 16, kTestRate});
    {
        // A fresh filter: no graph, no connection.
        StressChain unconnected(input, {});
        // From this chain only the source and sink pins are used, as peers for ReceiveConnection.
        // The calls go to a second filter, created on its own below.
        ASSERT_TRUE(unconnected.filter);
        ComPtr<IBaseFilter> fresh;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&fresh)));
        RunCalls(stress, FilterCalls(fresh.Get(), unconnected.source->Pin(), unconnected.sink->Pin()));
    }
    {
        // Connected on both sides in a graph.
        StressChain chain(input, {TestScriptItem::Sample({1, 0, 2, 0})});
        ASSERT_TRUE(chain.filter);
        ASSERT_EQ(S_OK, chain.Connect());
        // The same list against a connected filter; since the input is now connected, the output
        // pin's Connect must answer E_POINTER.
        RunCalls(stress, FilterCalls(chain.filter.Get(), chain.source->Pin(), chain.sink->Pin()));
        // Still working afterwards.
        chain.graph.RunToCompletion();
        // The script holds one sample, the 16-bit values 1 and 2, so exactly one must reach the
        // sink. This shows that the refused calls did not break the connections or the streaming.
        EXPECT_TRUE(stress.Count(chain.sink->SampleCount() == 1)) << "the filter stopped marking";
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
