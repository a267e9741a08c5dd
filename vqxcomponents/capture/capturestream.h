#pragma once
// One shared-mode, event-driven capture stream of an endpoint in a chosen
// format: the engine's packets read one at a time, each with its device
// position (frames since the stream started) and the performance-counter
// time (100 ns) of its first frame.
//
// Threads: Open, Start and the destructor on the application thread (under
// the filter lock, from the pin's Active and Inactive); Wait and Read on the
// push thread only, between Start and destruction. The platform's capture
// client is free-threaded.

#include <windows.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdint>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "uniqueresource.h"

// The platform's audio client header clashes with the DirectShow headers
// that the pin's code includes: its interfaces are only named here.
struct IAudioClient;
struct IAudioCaptureClient;

namespace Velotra::Capture
{
// Whether the endpoint takes the format in shared mode (the engine converts
// 16-bit PCM from its mix format). Raises when the endpoint cannot be asked.
bool EndpointTakes(IMMDevice& device, const WAVEFORMATEX& format);
// The endpoint's mix format block (cbSize bytes included). Raises.
std::vector<BYTE> EndpointMixFormat(IMMDevice& device);
// The endpoint's default period (100 ns). Raises.
LONGLONG EndpointPeriod(IMMDevice& device);
// The engine's failure as its users read it: AUDCLNT_E_DEVICE_INVALIDATED
// by name, any other as its number.
std::wstring FailureName(HRESULT hr);

struct CapturePacket
{
    const BYTE* data = nullptr; // null for a silent packet: frames of zeros
    UINT32 frames = 0;
    UINT64 position = 0; // frames since Start
    UINT64 qpcTime = 0;  // 100 ns, of the first frame
    bool discontinuity = false;
};

class CVqxCaptureStream
{
public:
    // Initializes the stream with the engine's buffer. Raises with the
    // engine's HRESULT.
    CVqxCaptureStream(IMMDevice& device, const WAVEFORMATEX& format);
    ~CVqxCaptureStream();
    CVqxCaptureStream(const CVqxCaptureStream&) = delete;
    CVqxCaptureStream& operator=(const CVqxCaptureStream&) = delete;

    // The engine's period (100 ns) and the frame rate.
    LONGLONG Period() const { return m_period; }
    DWORD Rate() const { return m_rate; }
    WORD FrameBytes() const { return m_frameBytes; }

    HRESULT Start();
    // Waits at most timeoutMs for the engine's signal or for wake: S_OK a
    // packet may be ready, S_FALSE timed out, VFW_E_WRONG_STATE woken.
    HRESULT Wait(DWORD timeoutMs, HANDLE wake);
    // The next packet: S_OK with it, S_FALSE when none is ready, or the
    // engine's failure (AUDCLNT_E_DEVICE_INVALIDATED when the device went).
    // Release gives the packet back before the next Next.
    HRESULT Next(CapturePacket* packet);
    HRESULT Release(UINT32 frames);
    // The frames the engine holds for the reader, a packet in hand included;
    // 0 when it cannot say.
    UINT32 Held() const;

private:
    Microsoft::WRL::ComPtr<IAudioClient> m_client;
    Microsoft::WRL::ComPtr<IAudioCaptureClient> m_capture;
    UniqueHandle m_ready;
    LONGLONG m_period = 0;
    DWORD m_rate = 0;
    WORD m_frameBytes = 0;
    bool m_started = false;
};
} // namespace Velotra::Capture
