#include "capturestream.h"

#include <audioclient.h>
#include <vfwmsgs.h>

#include <algorithm>

#include "diagnostics/veloraise.h"

using Microsoft::WRL::ComPtr;

namespace Velotra::Capture
{
namespace
{
ComPtr<IAudioClient> ClientOf(IMMDevice& device)
{
    ComPtr<IAudioClient> client;
    VELO_THROW_IF_FAILED(device.Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, &client));
    return client;
}

// The engine's buffer (100 ns) for a device period: what the engine holds
// while the reader is held up. It adds no latency, as each packet is read
// when its period's signal comes; a busy machine can hold the reader, or the
// engine's own thread, up for tens of milliseconds, which the default of
// about three periods does not cover.
REFERENCE_TIME BufferDuration(REFERENCE_TIME period)
{
    return std::max<REFERENCE_TIME>(20 * period, 2000000);
}
} // namespace

bool EndpointTakes(IMMDevice& device, const WAVEFORMATEX& format)
{
    UniqueTaskMemory<WAVEFORMATEX> closest;
    return ClientOf(device)->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &format, closest.Put()) == S_OK;
}

std::vector<BYTE> EndpointMixFormat(IMMDevice& device)
{
    UniqueTaskMemory<WAVEFORMATEX> format;
    VELO_THROW_IF_FAILED(ClientOf(device)->GetMixFormat(format.Put()));
    VELO_CHECK_POINTER(format.Get());
    const auto* bytes = reinterpret_cast<const BYTE*>(format.Get());
    const std::size_t extra = format.Get()->wFormatTag == WAVE_FORMAT_PCM ? 0 : format.Get()->cbSize;
    return std::vector<BYTE>(bytes, bytes + sizeof(WAVEFORMATEX) + extra);
}

LONGLONG EndpointPeriod(IMMDevice& device)
{
    REFERENCE_TIME period = 0;
    VELO_THROW_IF_FAILED(ClientOf(device)->GetDevicePeriod(&period, nullptr));
    return period;
}

std::wstring FailureName(HRESULT hr)
{
    if (hr == AUDCLNT_E_DEVICE_INVALIDATED)
        return L"AUDCLNT_E_DEVICE_INVALIDATED";
    wchar_t text[16];
    _snwprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    text[15] = 0;
    return text;
}

CVqxCaptureStream::CVqxCaptureStream(IMMDevice& device, const WAVEFORMATEX& format)
    : m_client(ClientOf(device))
    , m_ready(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_rate(format.nSamplesPerSec)
    , m_frameBytes(format.nBlockAlign)
{
    VELO_CHECK_WIN32(m_ready);
    REFERENCE_TIME period = 0;
    VELO_THROW_IF_FAILED(m_client->GetDevicePeriod(&period, nullptr));
    m_period = period;
    VELO_THROW_IF_FAILED(m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                              BufferDuration(period), 0, &format, nullptr));
    VELO_THROW_IF_FAILED(m_client->SetEventHandle(m_ready.Get()));
    VELO_THROW_IF_FAILED(m_client->GetService(IID_PPV_ARGS(&m_capture)));
}

CVqxCaptureStream::~CVqxCaptureStream()
{
    if (m_started)
        m_client->Stop();
}

HRESULT CVqxCaptureStream::Start()
{
    const HRESULT hr = m_client->Start();
    m_started = SUCCEEDED(hr);
    return hr;
}

HRESULT CVqxCaptureStream::Wait(DWORD timeoutMs, HANDLE wake)
{
    const HANDLE handles[] = {wake, m_ready.Get()};
    switch (WaitForMultipleObjects(2, handles, FALSE, timeoutMs))
    {
    case WAIT_OBJECT_0:
        return VFW_E_WRONG_STATE;
    case WAIT_OBJECT_0 + 1:
        return S_OK;
    case WAIT_TIMEOUT:
        return S_FALSE;
    default:
        return HRESULT_FROM_WIN32(GetLastError());
    }
}

HRESULT CVqxCaptureStream::Next(CapturePacket* packet)
{
    // GetBuffer itself: it says when no packet is ready, and it is the call
    // that reports a lost device (GetNextPacketSize may go on answering
    // "none" after the device has gone).
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    const HRESULT hr = m_capture->GetBuffer(&data, &frames, &flags, &packet->position, &packet->qpcTime);
    if (FAILED(hr))
        return hr;
    if (hr == AUDCLNT_S_BUFFER_EMPTY)
        return S_FALSE;
    if (frames == 0)
    {
        const HRESULT released = m_capture->ReleaseBuffer(0);
        return FAILED(released) ? released : S_FALSE;
    }
    packet->data = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 ? nullptr : data;
    packet->frames = frames;
    packet->discontinuity = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
    return S_OK;
}

HRESULT CVqxCaptureStream::Release(UINT32 frames)
{
    return m_capture->ReleaseBuffer(frames);
}

UINT32 CVqxCaptureStream::Held() const
{
    UINT32 frames = 0;
    return SUCCEEDED(m_client->GetCurrentPadding(&frames)) ? frames : 0;
}
} // namespace Velotra::Capture
