// "Velotra Audio Capture" live, beside the private server and its fed pipe:
// what an application's graph gets from it, value by value, and how it
// behaves when the device, the format or the feed misbehave.

#include <windows.h>
#include <dshow.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "capturegraph.h"
#include "pagepicture.h"
#include "pagetestsupport.h"
#include "stockfilters.h"
#include "livefeed.h"
#include "livesignal.h"
#include "testwait.h"
#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;

namespace
{
// The engine's AUDCLNT_E_DEVICE_INVALIDATED (its header clashes with the
// DirectShow headers).
constexpr HRESULT kDeviceInvalidated = static_cast<HRESULT>(0x88890004);

class LiveCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CLiveFeed::Available())
            GTEST_SKIP() << "not under live-audio";
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override
    {
        if (CLiveFeed::Available())
            CoUninitialize();
    }

    // Feeds the signal and waits until it and a quarter second of silence
    // after it reached the sink.
    void FeedAndWait(CCaptureGraph& graph, const std::vector<int16_t>& signal)
    {
        // The platform's start-up work in a new process (its services, the
        // server's first client) can hold the server's reader up long enough
        // for it to drop values: the signal starts once half a second has
        // streamed.
        ASSERT_TRUE(WaitForMarks(graph, 22050)) << "half a second of marks did not arrive: no stream";
        const std::size_t from = graph.Marks().size();
        const std::string item = m_feed.QueueSignal(signal);
        ASSERT_FALSE(item.empty());
        ASSERT_TRUE(m_feed.WaitDone(item, FeedBound(signal.size())))
            << "the feeder did not finish the signal within its length and " << kTestWaitMs / 1000 << " s";
        ASSERT_TRUE(WaitUntil([&] { return MarkedAfter(graph.Marks(), signal, from, 11025); }, kTestWaitMs, 20))
            << "the signal's marks and a quarter second after them did not reach the sink within " << kTestWaitMs / 1000
            << " s of the feed";
    }

    // Whether marks hold the signal's marks, found at or after from, and
    // after values more marks beyond them.
    static bool MarkedAfter(const std::vector<uint8_t>& marks, const std::vector<int16_t>& signal, std::size_t from,
                            std::size_t after)
    {
        const std::vector<uint8_t> expected = LiveSignal::MarksAfterSilence(signal);
        const std::size_t start = LiveSignal::FindStart(marks, expected, from);
        return start != std::string::npos && marks.size() >= start + expected.size() + after;
    }

    // How long the feeder may take for values at 44.1 kHz: it paces them in
    // real time, so their length, and the tests' generous bound beyond it.
    static unsigned FeedBound(std::size_t values) { return static_cast<unsigned>(values / 44) + kTestWaitMs; }

    static bool WaitForMarks(const CCaptureGraph& graph, std::size_t count)
    {
        return WaitUntil([&] { return graph.Marks().size() >= count; }, kTestWaitMs, 20);
    }

    static void ExpectMarkedExactly(const std::vector<uint8_t>& marks, const std::vector<int16_t>& signal)
    {
        const std::vector<uint8_t> expected = LiveSignal::MarksAfterSilence(signal);
        const std::size_t start = LiveSignal::FindStart(marks, expected);
        ASSERT_NE(start, std::string::npos) << "no change in " << marks.size() << " marks";
        const std::size_t diff = LiveSignal::FirstDifference(marks, start, expected);
        EXPECT_EQ(diff, expected.size()) << "start " << start << " of " << marks.size();

        // The silence after it: one change back to 0, then none.
        ASSERT_GT(marks.size(), start + expected.size() + 100);
        EXPECT_EQ(marks[start + expected.size()], 127);

        EXPECT_EQ(
            std::count(marks.begin() + start + expected.size() + 1, marks.begin() + start + expected.size() + 100, 128),
            99);
    }

    static void ExpectContinuousTimes(const std::vector<ReceivedSample>& samples)
    {
        ASSERT_FALSE(samples.empty());
        EXPECT_NE(samples.front().sampleFlags & AM_SAMPLE_DATADISCONTINUITY, 0u);
        for (std::size_t i = 1; i < samples.size(); ++i)
        {
            ASSERT_NE(samples[i].sampleFlags & AM_SAMPLE_TIMEVALID, 0u);
            ASSERT_EQ(samples[i].start, samples[i - 1].stop) << "sample " << i;
            // 44.1 kHz: one value is 226.8 units of 100 ns.
            const double values = static_cast<double>(samples[i].data.size());
            ASSERT_NEAR(static_cast<double>(samples[i].stop - samples[i].start), values * 1e7 / 44100, 1.0);
            ASSERT_EQ(samples[i].sampleFlags & AM_SAMPLE_DATADISCONTINUITY, 0u) << "sample " << i;
        }
    }

    CLiveFeed m_feed;
};

AM_MEDIA_TYPE Pcm16Type(WAVEFORMATEX* format)
{
    *format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = 2;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof *format;
    type.pbFormat = reinterpret_cast<BYTE*>(format);
    return type;
}

// The page lives in a single-threaded apartment, as in a property frame.
struct PageApartment
{
    PageApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~PageApartment() { CoUninitialize(); }
};

// The threads of this process.
std::vector<DWORD> ProcessThreads()
{
    std::vector<DWORD> threads;
    Velotra::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            threads.push_back(entry.th32ThreadID);
    std::sort(threads.begin(), threads.end());
    return threads;
}
} // namespace

TEST_F(LiveCapture, TenSecondsOfTheMixFormatMarkedExactlyWithContinuousTimes)
{
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    const std::vector<int16_t> signal = LiveSignal::Make(441000, 11);
    FeedAndWait(graph, signal);
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());

    ExpectMarkedExactly(graph.Marks(), signal);
    ExpectContinuousTimes(graph.sink->Samples());
    const VQXCAPTURESTATUS status = graph.Status();
    EXPECT_EQ(status.values, graph.Marks().size());
    EXPECT_EQ(status.lostValues, 0u);
    EXPECT_EQ(status.gaps, 0u);
    EXPECT_EQ(status.devicePeriod, 100000);
    for (const CaptureEvent& event : graph.Events())
        EXPECT_NE(event.code, EC_ERRORABORT)
            << std::hex << event.param1 << " " << std::string(event.text.begin(), event.text.end());
}

// A busy machine holds the reader up now and then; the engine keeps what
// comes meanwhile, so nothing is lost, said or silent.
TEST_F(LiveCapture, ADownstreamThatHoldsTheSourceUpATenthOfASecondLosesNothing)
{
    TestSinkOptions options;
    options.stallAfterSamples = 100; // a second into the stream, within the signal
    options.stallMs = 100;
    CCaptureGraph graph(nullptr, options);
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    const std::vector<int16_t> signal = LiveSignal::Make(88200, 13);
    FeedAndWait(graph, signal);
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());
    ASSERT_GT(graph.sink->Samples().size(), options.stallAfterSamples) << "the sink never held the source up";

    ExpectMarkedExactly(graph.Marks(), signal);
    ExpectContinuousTimes(graph.sink->Samples());
    const VQXCAPTURESTATUS status = graph.Status();
    EXPECT_EQ(status.lostValues, 0u);
    EXPECT_EQ(status.gaps, 0u);
}

TEST_F(LiveCapture, SixteenBitPcmThroughTheEngineMarkedExactly)
{
    WAVEFORMATEX format;
    const AM_MEDIA_TYPE type = Pcm16Type(&format);
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build(&type));
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    const std::vector<int16_t> signal = LiveSignal::Make(44100, 12);
    FeedAndWait(graph, signal);
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());
    ExpectMarkedExactly(graph.Marks(), signal);
    ExpectContinuousTimes(graph.sink->Samples());
}

TEST_F(LiveCapture, AFeederThatStopsForTwoSecondsLosesNothingAndHoldsNothingUp)
{
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    const std::vector<int16_t> first = LiveSignal::Make(22050, 21);
    // Silence after it, before the feeder stops: the server holds back the
    // end of what it was last given.
    std::vector<int16_t> padded = first;
    padded.resize(first.size() + 4410, 0);
    ASSERT_TRUE(WaitForMarks(graph, 22050)) << "half a second of marks did not arrive: no stream";
    const std::size_t from = graph.Marks().size();
    const std::string firstItem = m_feed.QueueSignal(padded);
    const std::string pause = m_feed.QueuePause(2000);
    ASSERT_TRUE(m_feed.WaitDone(firstItem, FeedBound(padded.size())))
        << "the feeder did not finish the first signal within its length and " << kTestWaitMs / 1000 << " s";
    // Once the first signal's marks are in, the feeder's pause starves the device.
    ASSERT_TRUE(WaitUntil([&] { return MarkedAfter(graph.Marks(), first, from, 0); }, kTestWaitMs, 20))
        << "the first signal's marks did not reach the sink within " << kTestWaitMs / 1000 << " s of its feed";
    // While nothing arrives, state changes still return at once: before the
    // pause ends, which a state change that waited for a packet would outlast.
    for (int i = 0; i < 3; ++i)
    {
        const ULONGLONG before = GetTickCount64();
        ASSERT_HRESULT_SUCCEEDED(graph.control->Pause());
        ASSERT_HRESULT_SUCCEEDED(graph.Run());
        EXPECT_LT(GetTickCount64() - before, 1000u);
    }
    EXPECT_FALSE(m_feed.WaitDone(pause, 0)) << "the feeder's pause was over before the state changes returned";
    // The pause lasts its real time.
    ASSERT_TRUE(m_feed.WaitDone(pause, 2000 + kTestWaitMs))
        << "the feeder's pause did not end within its length and " << kTestWaitMs / 1000 << " s";
    const std::vector<int16_t> second = LiveSignal::Make(22050, 22);
    FeedAndWait(graph, second);
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());

    const std::vector<uint8_t> marks = graph.Marks();
    ExpectMarkedExactly(marks, first);
    const std::size_t afterFirst =
        LiveSignal::FindStart(marks, LiveSignal::MarksAfterSilence(first)) + first.size() + 1;
    const std::vector<uint8_t> tail(marks.begin() + static_cast<std::ptrdiff_t>(afterFirst), marks.end());
    ExpectMarkedExactly(tail, second);
    const VQXCAPTURESTATUS status = graph.Status();
    EXPECT_EQ(status.lostValues, 0u);
    EXPECT_EQ(status.values, marks.size());
}

TEST_F(LiveCapture, StateChangesAtAnyMomentReturnPromptlyAndNoThreadOutlivesStop)
{
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    // One run first, so that the platform's own audio threads exist.
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    ASSERT_TRUE(graph.sink->WaitForSamples(5, kTestWaitMs))
        << "5 samples did not reach the sink within " << kTestWaitMs / 1000 << " s";
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());
    const std::vector<DWORD> before = ProcessThreads();

    ULONGLONG slowest = 0;
    for (int i = 0; i < 40; ++i)
    {
        const ULONGLONG start = GetTickCount64();
        switch (i % 4)
        {
        case 0:
            ASSERT_HRESULT_SUCCEEDED(graph.control->Run());
            break;
        case 1:
            ASSERT_HRESULT_SUCCEEDED(graph.control->Pause());
            break;
        case 2:
            ASSERT_HRESULT_SUCCEEDED(graph.control->Run());
            Sleep(static_cast<DWORD>(i * 7 % 31));
            break;
        default:
            ASSERT_HRESULT_SUCCEEDED(graph.Stop());
            break;
        }
        slowest = std::max(slowest, GetTickCount64() - start);
    }
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());
    EXPECT_LT(slowest, 2000u);
    // A thread that ends as Stop returns may take a moment to be gone; one
    // that outlives Stop stays.
    std::vector<DWORD> outliving;
    EXPECT_TRUE(WaitUntil(
        [&] {
            outliving.clear();
            const std::vector<DWORD> now = ProcessThreads();
            std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(outliving));
            return outliving.empty();
        },
        kTestWaitMs, 20))
        << outliving.size() << " thread(s) started by the state changes still ran " << kTestWaitMs / 1000
        << " s after Stop";
}

TEST_F(LiveCapture, AMissingDeviceIsRefusedByName)
{
    ComPtr<IVqxAudioCapture> capture;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_VqxAudioCapture, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&capture)));
    EXPECT_EQ(capture->SetDevice(L"No Such Microphone"), static_cast<HRESULT>(0x80430000));
    ComPtr<IErrorInfo> error;
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BSTR text = nullptr;
    ASSERT_HRESULT_SUCCEEDED(error->GetDescription(&text));
    EXPECT_NE(std::wstring(text).find(L"No Such Microphone"), std::wstring::npos) << std::wstring(text);
    SysFreeString(text);
    BSTR chosen = nullptr;
    ASSERT_HRESULT_SUCCEEDED(capture->GetDevice(&chosen));
    EXPECT_STREQ(chosen, L"") << "the default stays chosen";
    SysFreeString(chosen);
}

TEST_F(LiveCapture, EndpointsAreListedAndChosenByNameOrId)
{
    ComPtr<IVqxAudioCapture> capture;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_VqxAudioCapture, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&capture)));
    ULONG count = 0;
    ASSERT_HRESULT_SUCCEEDED(capture->GetEndpointCount(&count));
    bool pipeFound = false;
    int defaults = 0;
    for (ULONG i = 0; i < count; ++i)
    {
        BSTR name = nullptr, id = nullptr;
        BOOL isDefault = FALSE;
        WAVEFORMATEX* mix = nullptr;
        ASSERT_HRESULT_SUCCEEDED(capture->GetEndpoint(i, &name, &id, &isDefault, &mix));
        defaults += isDefault ? 1 : 0;
        if (std::wstring(name) == L"VqxPipe")
        {
            pipeFound = true;
            ASSERT_NE(mix, nullptr);
            EXPECT_EQ(mix->nSamplesPerSec, 44100u);
            EXPECT_EQ(mix->nChannels, 1);
            EXPECT_HRESULT_SUCCEEDED(capture->SetDevice(L"vqxpipe")) << "a name, in any case";
            EXPECT_HRESULT_SUCCEEDED(capture->SetDevice(id)) << "an id";
        }
        SysFreeString(name);
        SysFreeString(id);
        CoTaskMemFree(mix);
    }
    EXPECT_TRUE(pipeFound);
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(capture->GetEndpoint(count, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(LiveCapture, AFormatTheEndpointRefusesIsRefusedBeforeConnecting)
{
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    ASSERT_HRESULT_SUCCEEDED(graph.graph->Disconnect(PinOf(graph.capture.Get(), PINDIR_OUTPUT).Get()));
    ComPtr<IAMStreamConfig> config;
    ASSERT_HRESULT_SUCCEEDED(PinOf(graph.capture.Get(), PINDIR_OUTPUT).As(&config));
    // MP3 the engine does not convert to; a block that lies about its size.
    WAVEFORMATEX mp3{0x55, 1, 44100, 16000, 1, 0, 0};
    WAVEFORMATEX format;
    AM_MEDIA_TYPE type = Pcm16Type(&format);
    format = mp3;
    EXPECT_EQ(config->SetFormat(&type), VFW_E_INVALIDMEDIATYPE);
    type = Pcm16Type(&format);
    type.cbFormat = 10;
    EXPECT_EQ(config->SetFormat(&type), VFW_E_INVALIDMEDIATYPE);
    format = mp3;
    type = Pcm16Type(&format);
    EXPECT_HRESULT_FAILED(graph.graph->ConnectDirect(PinOf(graph.capture.Get(), PINDIR_OUTPUT).Get(),
                                                     PinOf(graph.adapter.Get(), PINDIR_INPUT).Get(), &type));
    // The pin says what it offers, as capture pins do.
    int capabilities = 0, size = 0;
    ASSERT_HRESULT_SUCCEEDED(config->GetNumberOfCapabilities(&capabilities, &size));
    EXPECT_EQ(capabilities, 2);
    EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    ComPtr<IKsPropertySet> properties;
    ASSERT_HRESULT_SUCCEEDED(PinOf(graph.capture.Get(), PINDIR_OUTPUT).As(&properties));
    GUID category{};
    DWORD returned = 0;
    ASSERT_HRESULT_SUCCEEDED(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned));
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    ComPtr<IAMPushSource> push;
    ASSERT_HRESULT_SUCCEEDED(PinOf(graph.capture.Get(), PINDIR_OUTPUT).As(&push));
    REFERENCE_TIME latency = 0;
    ASSERT_HRESULT_SUCCEEDED(push->GetLatency(&latency));
    EXPECT_EQ(latency, 100000);
}

// On the capture source's clock the platform's Null Renderer waits for each
// sample's time, which the device's position gives: nothing is dropped or
// aborted, and the renderer's quality messages reach the capture pin through
// the change detection and the adapter.
TEST_F(LiveCapture, TheDeviceClockDrivesARendererWhoseQualityMessagesReachTheSource)
{
    ComPtr<IBaseFilter> renderer;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
    CCaptureGraph graph(renderer);
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    ComPtr<IMediaFilter> mediaFilter;
    ASSERT_HRESULT_SUCCEEDED(graph.graph.As(&mediaFilter));
    ComPtr<IReferenceClock> clock;
    ASSERT_HRESULT_SUCCEEDED(mediaFilter->GetSyncSource(&clock));
    ComPtr<IUnknown> clockIdentity, captureIdentity;
    clock.As(&clockIdentity);
    graph.capture.As(&captureIdentity);
    EXPECT_EQ(clockIdentity.Get(), captureIdentity.Get());

    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    REFERENCE_TIME clockStart = 0, clockEnd = 0;
    clock->GetTime(&clockStart);
    const ULONGLONG wallStart = GetTickCount64();
    // At least two seconds, the span over which the clocks are compared.
    for (const ULONGLONG deadline = wallStart + kTestWaitMs;
         graph.Status().qualityMessages == 0 || GetTickCount64() - wallStart < 2000; Sleep(50))
        ASSERT_LT(GetTickCount64(), deadline)
            << "no quality message reached the source within " << kTestWaitMs / 1000 << " s";
    clock->GetTime(&clockEnd);
    const ULONGLONG wall = GetTickCount64() - wallStart;
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());

    const VQXCAPTURESTATUS status = graph.Status();
    EXPECT_GT(status.qualityMessages, 0u);
    EXPECT_GT(status.values, 44100u);
    EXPECT_EQ(status.lostValues, 0u);
    // The device's clock keeps time with the machine's within a few percent.
    EXPECT_NEAR(static_cast<double>(clockEnd - clockStart) / 1e4, static_cast<double>(wall), wall * 0.05 + 30);
    for (const CaptureEvent& event : graph.Events())
        EXPECT_NE(event.code, EC_ERRORABORT);
}

// Registered as the other framework filters are: in the framework's source
// category, where applications find it by name.
TEST_F(LiveCapture, TheSourceIsListedInTheFrameworksSourceCategory)
{
    ComPtr<ICreateDevEnum> devices;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices)));
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VqxSourceFilterCategory, &monikers, 0), S_OK);
    bool found = false;
    ComPtr<IMoniker> moniker;
    while (!found && monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        ComPtr<IPropertyBag> bag;
        ASSERT_HRESULT_SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)));
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
            found = std::wstring(name.bstrVal) == L"Velotra Audio Capture";
        VariantClear(&name);
    }
    EXPECT_TRUE(found);
}

// The framework's property page names the capture source's device: the
// endpoint its choice names, with its id, and whether it is the default.
TEST(LiveCapturePage, ThePropertyPageShowsTheDeviceTheChoiceNames)
{
    if (!CLiveFeed::Available())
        GTEST_SKIP() << "not under live-audio";
    PageApartment apartment;
    ComPtr<IBaseFilter> filter;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_VqxAudioCapture, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    ComPtr<IVqxAudioCapture> capture;
    ASSERT_HRESULT_SUCCEEDED(filter.As(&capture));
    {
        PageTest::DrivenPage driven;
        ASSERT_EQ(S_OK, driven.SetObject(filter.Get()));
        ASSERT_EQ(S_OK, driven.Activate());
        ASSERT_TRUE(PageTest::PumpUntil([&] {
            return driven.Text(PageTest::IdDevice).ends_with(L"the default endpoint");
        })) << std::string(driven.Text(PageTest::IdDevice).begin(), driven.Text(PageTest::IdDevice).end());
        EXPECT_NE(0, GetWindowLongPtrW(GetDlgItem(driven.Window(), PageTest::IdDevice), GWL_STYLE) & WS_VISIBLE);
    }
    ASSERT_HRESULT_SUCCEEDED(capture->SetDevice(L"VqxPipe"));
    PageTest::DrivenPage driven;
    ASSERT_EQ(S_OK, driven.SetObject(filter.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    ASSERT_TRUE(PageTest::PumpUntil([&] { return driven.Text(PageTest::IdDevice).starts_with(L"VqxPipe ({"); }))
        << std::string(driven.Text(PageTest::IdDevice).begin(), driven.Text(PageTest::IdDevice).end());
}

// The capture pin's type on the page: the endpoint's mix format is float
// (an extensible block of that sub-format), which a bare "32 bit" would hide.
TEST(LiveCapturePage, ThePageSaysTheMixFormatIsFloat)
{
    if (!CLiveFeed::Available())
        GTEST_SKIP() << "not under live-audio";
    PageApartment apartment;
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    PageTest::DrivenPage driven;
    ASSERT_EQ(S_OK, driven.SetObject(graph.capture.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    const std::wstring expected = L"Audio, 32 bit float, 44100 Hz, 1 ch., block 4";
    ASSERT_TRUE(PageTest::PumpUntil([&] {
        return driven.Rows() == 1 && driven.Cell(0, PageTest::ColumnType) == expected;
    })) << std::string(driven.Cell(0, PageTest::ColumnType).begin(), driven.Cell(0, PageTest::ColumnType).end());
}

// Not a check: the picture of the capture source's page in its running
// graph, in the platform's frame. scripts/property-page-picture.sh runs it
// with VQX_PAGE_PICTURE_FILTER=capture, beside the private server.
TEST(LiveCapturePage, DISABLED_WritesTheFramedPageOfARunningCapture)
{
    const char* path = std::getenv("VQX_PAGE_PICTURE");
    if (!CLiveFeed::Available() || path == nullptr)
        GTEST_SKIP() << "not under live-audio, or VQX_PAGE_PICTURE names no PNG";
    PageApartment apartment;
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    ASSERT_HRESULT_SUCCEEDED(graph.device->SetDevice(L"VqxPipe"));
    ASSERT_TRUE(PageTest::OnWorker([&] { EXPECT_HRESULT_SUCCEEDED(graph.Run()); }));
    const PageTest::Picture picture =
        PageTest::FramedPagePicture(graph.capture.Get(), L"Capture Properties", [](HWND page) {
            WCHAR state[64] = {}, device[512] = {};
            return GetDlgItemTextW(page, PageTest::IdState, state, ARRAYSIZE(state)) != 0 &&
                   wcscmp(state, L"Running") == 0 &&
                   GetDlgItemTextW(page, PageTest::IdDevice, device, ARRAYSIZE(device)) != 0 &&
                   wcsncmp(device, L"VqxPipe", 7) == 0;
        });
    ASSERT_FALSE(picture.pixels.empty()) << "the frame showed no running capture page within the bound";
    EXPECT_TRUE(PageTest::WritePng(path, picture));
    ASSERT_TRUE(PageTest::OnWorker([&] { graph.Stop(); }));
}

// The device taken away mid-capture: the stream ends at once with
// EC_ERRORABORT carrying the engine's AUDCLNT_E_DEVICE_INVALIDATED and a
// text naming the device, Stop returns promptly, and what was captured
// before stays counted. The loss is for good: each case runs beside a
// server of its own (ctest capture_device_*), never in the main run.
class LiveDeviceLoss
    : public LiveCapture
    , public ::testing::WithParamInterface<CLiveFeed::DeviceLoss>
{};

TEST_P(LiveDeviceLoss, EndsTheStreamWithAnAbortNamingTheDevice)
{
    CCaptureGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Build());
    // The pipe by name (the platform's default endpoint has a name of its own).
    ASSERT_HRESULT_SUCCEEDED(graph.device->SetDevice(L"VqxPipe"));
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    ASSERT_TRUE(WaitForMarks(graph, 22050)) << "half a second of marks did not arrive: no stream";
    const std::string loss = m_feed.QueueDeviceLoss(GetParam());
    ASSERT_TRUE(m_feed.WaitDone(loss, kTestWaitMs)) << "the device did not go";
    const ULONGLONG gone = GetTickCount64();
    std::wstring text;
    HRESULT aborted = S_OK;
    for (bool ended = false; !ended; Sleep(20))
    {
        for (const CaptureEvent& event : graph.Events())
            if (event.code == EC_ERRORABORTEX)
                text = event.text;
            else if (event.code == EC_ERRORABORT)
            {
                aborted = static_cast<HRESULT>(event.param1);
                ended = true;
            }
        ASSERT_LT(GetTickCount64() - gone, kTestWaitMs) << "the graph went on after the device went";
    }
    const ULONGLONG before = GetTickCount64();
    ASSERT_HRESULT_SUCCEEDED(graph.Stop());
    EXPECT_LT(GetTickCount64() - before, 2000u);

    EXPECT_EQ(aborted, kDeviceInvalidated);
    EXPECT_NE(text.find(L"\"VqxPipe\""), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"AUDCLNT_E_DEVICE_INVALIDATED"), std::wstring::npos) << std::string(text.begin(), text.end());
    const VQXCAPTURESTATUS status = graph.Status();
    EXPECT_EQ(status.failure, kDeviceInvalidated);
    EXPECT_EQ(status.values, graph.Marks().size());
    EXPECT_GE(status.values, 22050u);
}

INSTANTIATE_TEST_SUITE_P(Live, LiveDeviceLoss,
                         ::testing::Values(CLiveFeed::DeviceLoss::Unplugged, CLiveFeed::DeviceLoss::ServerEnds),
                         [](const ::testing::TestParamInfo<CLiveFeed::DeviceLoss>& info) {
                             return info.param == CLiveFeed::DeviceLoss::Unplugged ? "Unplugged" : "ServerEnds";
                         });
