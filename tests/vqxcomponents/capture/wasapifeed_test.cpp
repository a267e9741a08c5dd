// The live test bed itself: WASAPI in shared, event-driven mode captures what
// the feeder writes into the private server's pipe source, value for value.
// Every capture test builds on this.

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "livefeed.h"
#include "livesignal.h"
#include "testwait.h"

using Microsoft::WRL::ComPtr;

namespace
{
struct ComApartment
{
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};
} // namespace

TEST(LiveFeed, WasapiCapturesEveryFedValueInOrder)
{
    if (!CLiveFeed::Available())
        GTEST_SKIP() << "not under live-audio";
    ComApartment apartment;
    ComPtr<IMMDeviceEnumerator> enumerator;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)));
    ComPtr<IMMDevice> device;
    ASSERT_HRESULT_SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device));
    ComPtr<IAudioClient> client;
    ASSERT_HRESULT_SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, &client));
    WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    // A fifth of a second of engine buffer: the default (three periods under
    // Wine) loses values whenever a busy machine holds this thread, or the
    // engine's own, up for a few periods.
    ASSERT_HRESULT_SUCCEEDED(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 2000000, 0, &pcm, nullptr));
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_HRESULT_SUCCEEDED(client->SetEventHandle(ready));
    ComPtr<IAudioCaptureClient> capture;
    ASSERT_HRESULT_SUCCEEDED(client->GetService(IID_PPV_ARGS(&capture)));
    ASSERT_HRESULT_SUCCEEDED(client->Start());

    CLiveFeed feed;
    const std::vector<int16_t> signal = LiveSignal::Make(44100, 7);
    std::string item;

    std::vector<int16_t> got;
    DWORD flagsSeen = 0;
    UINT64 expectedPosition = 0;
    bool positionsContinuous = true;
    // Where the signal's first values are (what came before it is not this
    // test's: a feed that stopped earlier can leave values behind).
    std::size_t start = std::string::npos;
    std::size_t searchedTo = 0;
    // The feeder paces the signal in real time, so its capture takes the
    // signal's length; the bound beyond that is the tests' generous one.
    const ULONGLONG deadline = GetTickCount64() + signal.size() * 1000 / 44100 + kTestWaitMs;
    // Until the signal and the first value of the silence after it are in.
    while (start == std::string::npos || got.size() <= start + signal.size())
    {
        ASSERT_LT(GetTickCount64(), deadline)
            << (item.empty() ? "half a second of the stream" : "the signal and a value after it")
            << " not captured within the signal's length and " << kTestWaitMs / 1000 << " s (" << got.size()
            << " values captured)";
        // A packet every device period while the feed runs.
        ASSERT_EQ(WaitForSingleObject(ready, kTestWaitMs), WAIT_OBJECT_0)
            << "no packet within " << kTestWaitMs / 1000 << " s";
        UINT32 frames = 0;
        while (SUCCEEDED(capture->GetNextPacketSize(&frames)) && frames > 0)
        {
            BYTE* data = nullptr;
            DWORD flags = 0;
            UINT64 position = 0;
            ASSERT_HRESULT_SUCCEEDED(capture->GetBuffer(&data, &frames, &flags, &position, nullptr));
            flagsSeen |= flags;
            positionsContinuous = positionsContinuous && position == expectedPosition;
            expectedPosition = position + frames;
            const auto* values = reinterpret_cast<const int16_t*>(data);
            got.insert(got.end(), values, values + frames);
            capture->ReleaseBuffer(frames);
        }
        // The signal starts once half a second has streamed: a new client's
        // first moments on a busy machine can lose values in the server.
        if (item.empty() && got.size() >= 22050)
        {
            item = feed.QueueSignal(signal);
            ASSERT_FALSE(item.empty());
            searchedTo = got.size();
        }
        if (!item.empty() && start == std::string::npos && got.size() >= searchedTo + 64)
        {
            const auto found = std::search(got.begin() + static_cast<std::ptrdiff_t>(searchedTo), got.end(),
                                           signal.begin(), signal.begin() + 64);
            if (found != got.end())
                start = static_cast<std::size_t>(found - got.begin());
            else
                searchedTo = got.size() - 63;
        }
    }
    client->Stop();
    CloseHandle(ready);

    EXPECT_TRUE(feed.WaitDone(item, 0)) << "the feeder has written the signal";
    EXPECT_TRUE(positionsContinuous);
    EXPECT_EQ(flagsSeen & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, 0u);
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(got[start + i], signal[i]) << "value " << i;
    EXPECT_EQ(got[start + signal.size()], 0) << "the silence after the signal";
}
