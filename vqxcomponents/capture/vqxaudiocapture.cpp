/*
 * Keeps a live audio source's chosen endpoint and the state of its current run, and answers the
 * control interface, while one output pin delivers the samples. A choice becomes an opened device
 * either at once in SetDevice or on first use in Device, and the name, id and mix format are
 * cached beside it. Run and SetSyncSource publish the start and the clock under the run lock, and
 * CurrentRun hands them out together. Code that needs both locks takes the filter lock first.
 */
#include "vqxaudiocapture.h"

#include <cstring>
#include <new>

#include "audiocapturepin.h"
#include "audioendpoints.h"
#include "diagnostics/comerror.h"
#include "diagnostics/veloraise.h"

using Microsoft::WRL::ComPtr;

CUnknown* WINAPI CVqxAudioCapture::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CVqxAudioCapture(pUnk, phr);
    // When the nothrow allocation fails the constructor never runs, so the error has to be set
    // here.
    if (filter == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CVqxAudioCapture::CVqxAudioCapture(LPUNKNOWN pUnk, HRESULT* phr)
    : CVeloBaseFilter(L"Velotra Audio Capture", pUnk, CLSID_VqxAudioCapture)
    , m_clock(GetOwner())
{
    // *phr is written on failure only, so a code already in it survives a successful construction.
    const HRESULT hr = AddOutputPin();
    if (FAILED(hr) && phr != nullptr)
        *phr = hr;
}

STDMETHODIMP CVqxAudioCapture::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IVqxAudioCapture)
        return GetInterface(static_cast<IVqxAudioCapture*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    // The clock is a member whose IUnknown forwards to this filter, so a reference to it keeps the
    // whole filter alive.
    if (riid == IID_IReferenceClock)
        return GetInterface(static_cast<IReferenceClock*>(&m_clock), ppv);
    return CVeloBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CVqxAudioCapture::GetPinCount()
{
    return OutputPinCount();
}

HRESULT CVqxAudioCapture::CreateInputPin(LPCWSTR, LPCWSTR, int, CVeloInputPin**)
{
    return E_NOTIMPL;
}

HRESULT CVqxAudioCapture::CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int /*number*/, CVeloOutputPin** ppPin)
{
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVqxAudioCapturePin(objectName, this, &hr, pinName);
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    return hr;
}

HRESULT CVqxAudioCapture::GetOutputPinName(int /*number*/, BSTR* name)
{
    *name = SysAllocString(L"Capture");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

CVqxAudioCapturePin* CVqxAudioCapture::Pin()
{
    // The cast holds because CreateOutputPin makes no other type of pin. A null pin stays null,
    // which callers test for.
    return static_cast<CVqxAudioCapturePin*>(GetOutputPin(0));
}

STDMETHODIMP CVqxAudioCapture::GetState(DWORD dwMSecs, FILTER_STATE* State)
{
    // VFW_S_CANT_CUE is itself a success code; it replaces whatever success the base class gave,
    // and a failure passes through unchanged.
    const HRESULT hr = CVeloBaseFilter::GetState(dwMSecs, State);
    // A live source has nothing to cue while paused.
    return SUCCEEDED(hr) && *State == State_Paused ? VFW_S_CANT_CUE : hr;
}

STDMETHODIMP CVqxAudioCapture::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(FilterLock()); // filter lock: the state change
    {
        // Published before the base class starts the run, so whatever that call sets going already
        // finds the new start. The generation tells two runs apart even when their starts are
        // equal.
        CAutoLock run(&m_csRun); // run lock: the start the push thread stamps from (filter lock first)
        m_runStart = tStart;
        ++m_runGeneration;
    }
    return CVeloBaseFilter::Run(tStart);
}

STDMETHODIMP CVqxAudioCapture::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(FilterLock()); // filter lock: the kit's clock
    const HRESULT hr = CVeloBaseFilter::SetSyncSource(pClock);
    if (SUCCEEDED(hr))
    {
        // Copied only after the base class accepted the clock, so a refused one never reaches the
        // push thread.
        CAutoLock run(&m_csRun); // run lock: the clock the push thread reads (filter lock first)
        m_runClock = pClock;
    }
    return hr;
}

CVqxAudioCapture::RunView CVqxAudioCapture::CurrentRun()
{
    // The returned copy holds its own reference, so the clock stays valid for the reader even if
    // SetSyncSource replaces it right after the lock is released.
    CAutoLock run(&m_csRun); // run lock: a consistent view of the run for the push thread
    return {m_runClock, m_runStart, m_runGeneration};
}

IMMDevice& CVqxAudioCapture::Device()
{
    if (!m_device)
    {
        // m_device marks the cached fields as filled, so it is set last: if either call raises, it
        // stays null and the next use tries again. An empty m_choice opens the default endpoint.
        Velotra::Capture::ChosenDevice chosen = Velotra::Capture::OpenEndpoint(m_choice);
        m_mixFormat = Velotra::Capture::EndpointMixFormat(*chosen.device.Get());
        m_deviceName = std::move(chosen.friendlyName);
        m_deviceId = std::move(chosen.id);
        m_device = std::move(chosen.device);
    }
    return *m_device.Get();
}

const std::vector<BYTE>& CVqxAudioCapture::MixFormat()
{
    // Called for its effect: the first use opens the device and fills m_mixFormat.
    Device();
    return m_mixFormat;
}

STDMETHODIMP CVqxAudioCapture::SetDevice(LPCWSTR device)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        CAutoLock lock(FilterLock()); // filter lock: the choice, only while stopped
        if (m_State != State_Stopped)
            return VFW_E_WRONG_STATE;
        const std::wstring choice = device != nullptr ? device : L"";
        // The calls that can raise or refuse work on locals, so a failed SetDevice leaves the
        // previous device and choice in place.
        Velotra::Capture::ChosenDevice chosen = Velotra::Capture::OpenEndpoint(choice);
        std::vector<BYTE> mix = Velotra::Capture::EndpointMixFormat(*chosen.device.Get());
        CVqxAudioCapturePin* pin = Pin();
        // A connected pin keeps its agreed format, so the new device must take exactly that; an
        // endpoint that only offers a closest match is refused.
        if (pin != nullptr && pin->IsConnected())
        {
            const auto* format = reinterpret_cast<const WAVEFORMATEX*>(pin->CurrentMediaType().Format());
            if (!Velotra::Capture::EndpointTakes(*chosen.device.Get(), *format))
                return VFW_E_TYPE_NOT_ACCEPTED;
        }
        // This copy may raise for lack of memory, so it precedes the moves.
        m_choice = choice;
        m_device = std::move(chosen.device);
        m_deviceName = std::move(chosen.friendlyName);
        m_deviceId = std::move(chosen.id);
        m_mixFormat = std::move(mix);
        NotifyChange();
        return S_OK;
    });
}

STDMETHODIMP CVqxAudioCapture::GetDevice(BSTR* pDevice)
{
    if (pDevice == nullptr)
        return E_POINTER;
    // Returns the choice as it was given, not the name of the device it led to; the string is
    // empty for the default endpoint.
    CAutoLock lock(FilterLock()); // filter lock: the choice
    *pDevice = SysAllocString(m_choice.c_str());
    return *pDevice != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CVqxAudioCapture::GetEndpointCount(ULONG* pCount)
{
    if (pCount == nullptr)
        return E_POINTER;
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        *pCount = static_cast<ULONG>(Velotra::Capture::ListEndpoints().size());
        return S_OK;
    });
}

STDMETHODIMP CVqxAudioCapture::GetEndpoint(ULONG index, BSTR* pFriendlyName, BSTR* pEndpointId, BOOL* pIsDefault,
                                           WAVEFORMATEX** ppMixFormat)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        // The list is read afresh at each call, so an index holds only while the endpoints stay
        // the same. With two endpoints, 0 and 1 are taken and 2 gives E_INVALIDARG.
        const std::vector<Velotra::Capture::Endpoint> endpoints = Velotra::Capture::ListEndpoints();
        if (index >= endpoints.size())
            return E_INVALIDARG;
        const Velotra::Capture::Endpoint& endpoint = endpoints[index];
        Velotra::UniqueBstr name(SysAllocString(endpoint.friendlyName.c_str()));
        Velotra::UniqueBstr id(SysAllocString(endpoint.id.c_str()));
        Velotra::UniqueTaskMemory<WAVEFORMATEX> mix;
        if (!name || !id)
            return E_OUTOFMEMORY;
        if (ppMixFormat != nullptr && !endpoint.mixFormat.empty())
        {
            // The size covers the cbSize bytes after the structure. The caller frees the block
            // with CoTaskMemFree.
            mix.Reset(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(endpoint.mixFormat.size())));
            if (!mix)
                return E_OUTOFMEMORY;
            std::memcpy(mix.Get(), endpoint.mixFormat.data(), endpoint.mixFormat.size());
        }
        // Outputs are written only once every allocation has succeeded; before that, the local
        // owners free what was made on an early return.
        if (pFriendlyName != nullptr)
            *pFriendlyName = name.Detach();
        if (pEndpointId != nullptr)
            *pEndpointId = id.Detach();
        if (pIsDefault != nullptr)
            *pIsDefault = endpoint.isDefault ? TRUE : FALSE;
        // Null goes out when the mix format is unknown.
        if (ppMixFormat != nullptr)
            *ppMixFormat = mix.Detach();
        return S_OK;
    });
}

STDMETHODIMP CVqxAudioCapture::GetStatus(VQXCAPTURESTATUS* pStatus)
{
    if (pStatus == nullptr)
        return E_POINTER;
    CVqxAudioCapturePin* pin = Pin();
    *pStatus = pin != nullptr ? pin->Status() : VQXCAPTURESTATUS{};
    // Set after the whole structure was assigned, which would otherwise overwrite it.
    pStatus->runStart = CurrentRun().start;
    return S_OK;
}
