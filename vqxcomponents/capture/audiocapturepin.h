#pragma once
// The capture source's output pin ("Capture"): a framework push source pin
// over one shared-mode capture stream of the filter's device.
//
// Types: the endpoint's mix format first, then 16-bit PCM of its rate and
//   channels (the engine converts); after IAMStreamConfig::SetFormat only
//   that type. CheckMediaType takes what the endpoint takes in shared mode.
// Streaming: Active (Pause) opens and starts the stream, the push thread
//   reads it packet by packet and delivers while the filter runs (packets
//   that arrive while paused are dropped); Inactive (Stop) wakes the thread,
//   waits for it and closes the stream. Each wait for the engine is bounded
//   (a device that delivers nothing never holds up Stop).
// Times: start and stop of each sample from the device position, continuous
//   across samples; the base is set on the first packet of each run from the
//   graph's clock and that packet's counter time. The filter's clock is
//   anchored at every packet. A gap (a position jump or the engine's
//   discontinuity) sets the next sample's discontinuity, is counted as lost
//   values and sent as EC_VQX_VALUESLOST.
// Failure: a failing stream (AUDCLNT_E_DEVICE_INVALIDATED when the device
//   goes) ends the push with EC_ERRORABORTEX (a text naming the device) and
//   EC_ERRORABORT, both with the engine's HRESULT.
// Locks: the filter lock for the types, IAMStreamConfig and Active/Inactive;
//   the push thread takes none but the filter's m_csRun (through CurrentRun)
//   and the clock's.

#include <atomic>
#include <memory>

#include "capturestream.h"
#include "capturethreadpriority.h"
#include "mediatype.h"
#include "uniqueresource.h"
#include "velopushsourcepin.h"

class CVqxAudioCapture;

class CVqxAudioCapturePin final
    : public CVeloPushSourcePin
    , public IAMStreamConfig
    , public IAMPushSource
    , public IKsPropertySet
{
public:
    CVqxAudioCapturePin(LPCWSTR objectName, CVqxAudioCapture* filter, HRESULT* phr, LPCWSTR pinName);
    ~CVqxAudioCapturePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Inactive() override;

    // IQualityControl: counted; a live source cannot go faster or slower.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
    STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    // IAMPushSource (and IAMLatency)
    STDMETHODIMP GetLatency(REFERENCE_TIME* prtLatency) override;
    STDMETHODIMP GetPushSourceFlags(ULONG* pFlags) override;
    STDMETHODIMP SetPushSourceFlags(ULONG Flags) override;
    STDMETHODIMP SetStreamOffset(REFERENCE_TIME rtOffset) override;
    STDMETHODIMP GetStreamOffset(REFERENCE_TIME* prtOffset) override;
    STDMETHODIMP GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset) override;
    STDMETHODIMP SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset) override;

    // IKsPropertySet: the pin category (PIN_CATEGORY_CAPTURE), read only.
    STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                     DWORD cbPropData) override;
    STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                     DWORD cbPropData, DWORD* pcbReturned) override;
    STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

    // The counts of the current (or last) capture.
    VQXCAPTURESTATUS Status() const;

protected:
    HRESULT StartingPush() override;
    HRESULT BeforeSample() override;
    HRESULT FillSample(IMediaSample* sample) override;
    bool SampleDone(HRESULT hr, PushStep step) override;
    void PushEnded(PushEnd end) override;

private:
    // The pin's type at position (0 mix format, 1 16-bit PCM). Raises.
    bool TypeAt(int position, CMediaType* type);
    REFERENCE_TIME FramesToTime(LONGLONG frames) const;
    void TakePacket(const Velotra::Capture::CapturePacket& packet);
    bool CapturedBeforeStart(const Velotra::Capture::CapturePacket& packet) const;

    CVqxAudioCapture* const m_pCapture;
    CMediaType m_chosenFormat;   // filter lock: from SetFormat; GUID_NULL major type when none
    REFERENCE_TIME m_period = 0; // filter lock: the open stream's period
    std::unique_ptr<Velotra::Capture::CVqxCaptureStream> m_stream; // filter lock: made in Active, closed in Inactive
    // Filter lock, set before the push thread starts: the counter time
    // (100 ns) just before the stream started.
    REFERENCE_TIME m_streamStart = 0;
    Velotra::UniqueHandle m_wake; // set by Inactive: the push thread stops waiting

    // The push thread's.
    Velotra::Capture::CapturePacket m_packet; // the packet being delivered
    bool m_havePacket = false;
    bool m_startSettled = false; // a packet captured since the stream started has come
    std::unique_ptr<Velotra::Capture::CCaptureThreadPriority> m_priority; // raised at the first sample
    UINT32 m_packetDone = 0;                                              // frames of m_packet delivered
    bool m_timesKnown = false;                                            // the run's time base is set
    unsigned m_generation = 0;                                            // the run the base belongs to
    REFERENCE_TIME m_timeBase = 0;                                        // stream time of device position 0
    REFERENCE_TIME m_deviceBase = 0;                                      // clock time of device position 0
    bool m_deviceBaseKnown = false;
    UINT64 m_expectedPosition = 0;
    bool m_positionKnown = false;
    bool m_pendingDiscontinuity = true;
    HRESULT m_failure = S_OK;

    // Read by Status from any thread.
    std::atomic<ULONGLONG> m_values{0};
    std::atomic<ULONGLONG> m_lost{0};
    std::atomic<ULONG> m_gaps{0};
    std::atomic<ULONG> m_quality{0};
    std::atomic<LONGLONG> m_statusPeriod{0};
    std::atomic<HRESULT> m_statusFailure{S_OK};
};
