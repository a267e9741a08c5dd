#pragma once
// "Velotra Audio Capture": a framework source with one output pin that
// captures an audio endpoint live (audiocapturepin.h), the device chosen
// through IVqxAudioCapture, and a reference clock driven by that device
// (captureclock.h). A live source: paused it delivers nothing and says so
// (VFW_S_CANT_CUE); running it stamps every sample with stream times.
//
// Locks: the filter lock (FilterLock(), every pin's lock) guards the device
//   choice and the opened device; Run, Stop, Pause and SetDevice take it.
//   m_csRun (a leaf) guards what the push thread reads of a run: the graph's
//   clock and the run's start, which the push thread may not take the filter
//   lock for (Stop waits for it there).

#include <atomic>
#include <string>
#include <vector>

#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "captureclock.h"
#include "velobasefilter.h"
#include "vqxinterfaces.h"

class CVqxAudioCapturePin;

class CVqxAudioCapture final
    : public CVeloBaseFilter
    , public IVqxAudioCapture
    , public IAMFilterMiscFlags
{
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) override;
    HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) override;
    HRESULT GetOutputPinName(int number, BSTR* name) override;

    // IMediaFilter
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;

    // IVqxAudioCapture
    STDMETHODIMP SetDevice(LPCWSTR device) override;
    STDMETHODIMP GetDevice(BSTR* pDevice) override;
    STDMETHODIMP GetEndpointCount(ULONG* pCount) override;
    STDMETHODIMP GetEndpoint(ULONG index, BSTR* pFriendlyName, BSTR* pEndpointId, BOOL* pIsDefault,
                             WAVEFORMATEX** ppMixFormat) override;
    STDMETHODIMP GetStatus(VQXCAPTURESTATUS* pStatus) override;

    // IAMFilterMiscFlags: a source.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    // The chosen device, opened (filter lock). Raises when it is missing.
    IMMDevice& Device();
    // Its friendly name and id, once opened (filter lock).
    const std::wstring& DeviceName() const { return m_deviceName; }
    const std::wstring& DeviceId() const { return m_deviceId; }
    // The device's mix format block (filter lock). Raises.
    const std::vector<BYTE>& MixFormat();

    CVqxCaptureClock& Clock() { return m_clock; }
    // What the push thread reads of the run: the graph's clock (may be
    // null), the run's start, and a number that changes with every Run.
    struct RunView
    {
        Microsoft::WRL::ComPtr<IReferenceClock> clock;
        REFERENCE_TIME start = 0;
        unsigned generation = 0;
    };
    RunView CurrentRun();
    bool IsRunning() const { return m_State == State_Running; }

    CVqxAudioCapturePin* Pin();

private:
    CVqxAudioCapture(LPUNKNOWN pUnk, HRESULT* phr);

    CVqxCaptureClock m_clock;
    std::wstring m_choice;                      // filter lock: as SetDevice took it
    Microsoft::WRL::ComPtr<IMMDevice> m_device; // filter lock: opened on first use
    std::wstring m_deviceName;                  // filter lock
    std::wstring m_deviceId;                    // filter lock
    std::vector<BYTE> m_mixFormat;              // filter lock
    CCritSec m_csRun;
    Microsoft::WRL::ComPtr<IReferenceClock> m_runClock; // m_csRun
    REFERENCE_TIME m_runStart = 0;                      // m_csRun
    unsigned m_runGeneration = 0;                       // m_csRun
};
