/*
 * Turns packets of a shared-mode capture stream into timed DirectShow samples and answers the
 * format, latency and pin category questions asked about them. StartingPush opens the stream and
 * clears the state of the previous capture. The push thread then has BeforeSample fetch a packet,
 * TakePacket fix its place in device and stream time, and FillSample copy it out over one or more
 * samples. SampleDone remembers a stream failure and PushEnded reports it. Inactive must signal
 * m_wake before it waits for the thread, and the stream is closed after that wait. The type
 * methods share TypeAt, so enumeration, GetFormat and the capability calls agree.
 */
#include "audiocapturepin.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <uuids.h>

#include "audioendpoints.h"
#include "veloallocatorrequest.h"
#include "diagnostics/comerror.h"
#include "diagnostics/veloraise.h"
#include "vqxaudiocapture.h"

using Microsoft::WRL::ComPtr;
using Velotra::Capture::CapturePacket;

namespace
{
// The longest wait for the engine between looks at the stop mark.
constexpr DWORD kWaitMs = 200;

// Returns the wave format inside the media type, or null where its fields do not agree. The
// pointer leads into the type's own block, so it holds only as long as that type is unchanged. The
// checks also keep zero out of the later divisions by block size.
const WAVEFORMATEX* WaveFormatOf(const CMediaType& type)
{
    if (*type.Type() != MEDIATYPE_Audio || *type.FormatType() != FORMAT_WaveFormatEx ||
        type.FormatLength() < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    // cbSize carries no meaning for plain PCM and is ignored there. For other tags the block has
    // to hold the extra bytes it announces: an extensible format with cbSize 22 needs 18 + 22 = 40
    // bytes.
    if (format->wFormatTag != WAVE_FORMAT_PCM && type.FormatLength() < sizeof(WAVEFORMATEX) + format->cbSize)
        return nullptr;
    // A sample takes whole bytes, so its bits are rounded up: 24-bit stereo gives 2 * ((24 + 7) /
    // 8) = 6 bytes a frame, and 20-bit stereo gives the same 6.
    if (format->nChannels == 0 || format->nSamplesPerSec == 0 || format->wBitsPerSample == 0 ||
        format->nBlockAlign != format->nChannels * ((format->wBitsPerSample + 7) / 8))
        return nullptr;
    return format;
}

// An audio media type for a WAVEFORMATEX block (cbSize bytes included).
void SetAudioType(CMediaType* type, const BYTE* block, ULONG size)
{
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(block);
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    GUID subtype = MEDIASUBTYPE_PCM;
    // The size is tested before SubFormat is read, because the tag alone does not prove that the
    // longer structure is there.
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && size >= sizeof(WAVEFORMATEXTENSIBLE))
        subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(block)->SubFormat;
    else if (format->wFormatTag != WAVE_FORMAT_PCM)
    {
        // Subtypes made from format tags share every field but Data1 with the PCM subtype. Tag 3
        // (float) thus becomes the PCM GUID with Data1 set to 3.
        subtype = MEDIASUBTYPE_PCM;
        subtype.Data1 = format->wFormatTag;
    }
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    type->SetSampleSize(format->nBlockAlign);
    type->SetTemporalCompression(FALSE);
    VELO_CHECK(type->SetFormat(const_cast<BYTE*>(block), size));
}
} // namespace

// The wake event is manual-reset and starts unset. Once set it stays set until StartingPush resets
// it, so a stop signalled just before the push thread begins to wait is not lost. A failure
// already in phr is kept over that of the event.
CVqxAudioCapturePin::CVqxAudioCapturePin(LPCWSTR objectName, CVqxAudioCapture* filter, HRESULT* phr, LPCWSTR pinName)
    : CVeloPushSourcePin(objectName, filter, filter->FilterLock(), phr, pinName, FALSE)
    , m_pCapture(filter)
    , m_wake(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!m_wake && SUCCEEDED(*phr))
        *phr = HRESULT_FROM_WIN32(GetLastError());
}

// The push thread calls overrides of this class and uses its members, so it has to end here,
// before they are destroyed. The event is set first because the thread may be waiting on the
// engine; it is null if its creation failed.
CVqxAudioCapturePin::~CVqxAudioCapturePin()
{
    if (m_wake)
        SetEvent(m_wake.Get());
    StopPush();
}

STDMETHODIMP CVqxAudioCapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    // IAMPushSource derives from IAMLatency, so one interface pointer serves both requests.
    if (riid == IID_IAMPushSource || riid == IID_IAMLatency)
        return GetInterface(static_cast<IAMPushSource*>(this), ppv);
    if (riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CVeloPushSourcePin::NonDelegatingQueryInterface(riid, ppv);
}

// Fills in the type and returns true, or returns false past the end of the list. A format chosen
// through SetFormat replaces the whole list. The mix block has to hold at least a WAVEFORMATEX,
// since its fields are read without a size check.
bool CVqxAudioCapturePin::TypeAt(int position, CMediaType* type)
{
    if (*m_chosenFormat.Type() != GUID_NULL)
    {
        if (position != 0)
            return false;
        VELO_THROW_IF_FAILED(type->Set(m_chosenFormat));
        return true;
    }
    const std::vector<BYTE>& mix = m_pCapture->MixFormat();
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mix.data());
    if (position == 0)
    {
        SetAudioType(type, mix.data(), static_cast<ULONG>(mix.size()));
        return true;
    }
    // A mix that is already plain 16-bit PCM would appear twice, so position 1 is left out. A mix
    // tagged as extensible does not count as plain here, whatever its sample size.
    const bool mixIsPcm16 = format->wFormatTag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16;
    if (position != 1 || mixIsPcm16)
        return false;
    // For a mix of 48000 Hz stereo this gives 2 * 2 = 4 bytes a frame and 48000 * 4 = 192000 bytes
    // a second.
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = format->nChannels;
    pcm.nSamplesPerSec = format->nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(2 * pcm.nChannels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    SetAudioType(type, reinterpret_cast<const BYTE*>(&pcm), sizeof pcm);
    return true;
}

HRESULT CVqxAudioCapturePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    return Velotra::ComBoundary(
        VELO_HERE, [&]() -> HRESULT { return TypeAt(iPosition, pMediaType) ? S_OK : VFW_S_NO_MORE_ITEMS; });
}

// Formats are refused with S_FALSE, not an error. The chosen format is compared before the
// endpoint is asked, so a different type is turned down without touching the device.
HRESULT CVqxAudioCapturePin::CheckMediaType(const CMediaType* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    const WAVEFORMATEX* format = WaveFormatOf(*pmt);
    if (format == nullptr)
        return S_FALSE;
    if (*m_chosenFormat.Type() != GUID_NULL && !(*pmt == m_chosenFormat))
        return S_FALSE;
    // The refusal is set beforehand, so it stands if the question to the endpoint raises before
    // giving an answer.
    HRESULT hr = S_FALSE;
    Velotra::ComDiscard(VELO_HERE,
                        [&] { hr = Velotra::Capture::EndpointTakes(m_pCapture->Device(), *format) ? S_OK : S_FALSE; });
    return hr;
}

HRESULT CVqxAudioCapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    const WAVEFORMATEX* format = WaveFormatOf(m_mt);
    if (format == nullptr)
        return VFW_E_INVALIDMEDIATYPE;
    // A tenth of a second a buffer (ten engine periods), sixteen of them: room
    // for a downstream that holds a few while the engine keeps capturing.
    const LONG bytes =
        std::max<LONG>(static_cast<LONG>(format->nAvgBytesPerSec / 10 / format->nBlockAlign), 1) * format->nBlockAlign;
    Velotra::AllocatorRequest::AtLeast(*pRequest, bytes, 16);
    // FillSample fails on a sample with no room for a frame, hence the block size as the least
    // buffer size.
    return Velotra::AllocatorRequest::Set(*pAlloc, *pRequest, {1, format->nBlockAlign, 0, 0});
}

// Opens and starts the stream before the push thread uses it. The new stream stays in a local
// until Start has succeeded, so a failure leaves m_stream null and the counts of the last capture
// readable through Status.
HRESULT CVqxAudioCapturePin::StartingPush()
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        const WAVEFORMATEX* format = WaveFormatOf(m_mt);
        VELO_CHECK_POINTER(format);
        IMMDevice& device = m_pCapture->Device();
        // Inactive leaves the event set; without this reset the waits of the new capture would
        // find it still signalled.
        ResetEvent(m_wake.Get());
        m_stream.reset();
        auto stream = std::make_unique<Velotra::Capture::CVqxCaptureStream>(device, *format);
        // Read before Start, so that CapturedBeforeStart cannot take a frame captured after the
        // start for an older one.
        m_streamStart = CVqxCaptureClock::CounterTime();
        VELO_THROW_IF_FAILED(stream->Start());
        m_period = stream->Period();
        m_stream = std::move(stream);
        // Positions, time bases and the pending packet belong to one stream. Anything carried over
        // would be measured against the positions of the old one.
        m_havePacket = false;
        m_startSettled = false;
        m_timesKnown = false;
        m_deviceBaseKnown = false;
        m_positionKnown = false;
        m_pendingDiscontinuity = true;
        m_failure = S_OK;
        m_values = 0;
        m_lost = 0;
        m_gaps = 0;
        m_quality = 0;
        m_statusPeriod = m_period;
        m_statusFailure = S_OK;
        return S_OK;
    });
}

// The order matters: the event ends a wait in progress, the base class then waits for the thread,
// and after that the thread's members can be used here without a lock. A packet can still be held
// if the push ended with part of it undelivered; it is given back before its stream closes.
HRESULT CVqxAudioCapturePin::Inactive()
{
    SetEvent(m_wake.Get());
    const HRESULT hr = CVeloPushSourcePin::Inactive();
    if (m_stream && m_havePacket)
        m_stream->Release(m_packet.frames);
    m_havePacket = false;
    m_stream.reset();
    return hr;
}

// Converts a frame count to 100 ns units, rounded down; the stream must be open. Whole seconds and
// the rest are converted apart, because frames * 10000000 would overflow 64 bits on a long
// capture. At 48000 Hz, 72000 frames give 1 * 10000000 + 24000 * 10000000 / 48000 = 15000000, or
// 1.5 s.
REFERENCE_TIME CVqxAudioCapturePin::FramesToTime(LONGLONG frames) const
{
    const LONGLONG rate = m_stream->Rate();
    return frames / rate * 10000000 + frames % rate * 10000000 / rate;
}

// Whether all of the packet was captured before the stream started: the
// frames the engine holds after it were captured by now, at the device's
// rate. Wine's engine hands over up to a buffer of values from before Start
// at once, with one time; they are not the stream's, and their time would
// put the device's clock ahead by their length.
bool CVqxAudioCapturePin::CapturedBeforeStart(const CapturePacket& packet) const
{
    // The held count is taken to include this packet. With 4800 frames held at 48000 Hz and a
    // packet of 480, 4320 frames follow it, so it ended about 90 ms ago; it is dropped if the
    // stream started 50 ms ago. A packet that straddles the start is kept, as is one whose age
    // cannot be told because fewer frames are held than it has.
    const UINT32 held = m_stream->Held();
    if (held < packet.frames)
        return false;
    return CVqxCaptureClock::CounterTime() - FramesToTime(held - packet.frames) < m_streamStart;
}

// Makes the packet current and settles its times before any of it is delivered. Anchoring comes
// before the stream time is worked out, since the graph may be using this very clock.
void CVqxAudioCapturePin::TakePacket(const CapturePacket& packet)
{
    m_packet = packet;
    m_havePacket = true;
    m_packetDone = 0;
    // The clock follows the device: this packet's first frame is at the
    // device's time for its position.
    CVqxCaptureClock& clock = m_pCapture->Clock();
    const auto position = static_cast<LONGLONG>(packet.position);
    if (!m_deviceBaseKnown)
    {
        // The base is chosen so that the first anchor equals what the clock already shows. At
        // 48000 Hz, position 480 is 100000 units; a clock reading of 5000000 gives a base of
        // 4900000, and the anchor is again 5000000. Later anchors advance with the device's frame
        // count.
        m_deviceBase = clock.TimeAt(static_cast<REFERENCE_TIME>(packet.qpcTime)) - FramesToTime(position);
        m_deviceBaseKnown = true;
    }
    clock.Anchor(m_deviceBase + FramesToTime(position), static_cast<REFERENCE_TIME>(packet.qpcTime));

    // The first packet after a start has no expected position and cannot be a gap. With 4800
    // expected and 5280 received, 480 frames are lost. A backward jump, or a discontinuity flag at
    // the expected position, counts as a gap with 0 lost, since the unsigned difference is not
    // taken there.
    if (m_positionKnown && (packet.position != m_expectedPosition || packet.discontinuity))
    {
        const UINT64 lost = packet.position > m_expectedPosition ? packet.position - m_expectedPosition : 0;
        const ULONGLONG total = m_lost += lost;
        ++m_gaps;
        m_pendingDiscontinuity = true;
        // Both counts are capped because an event parameter is only 32 bits wide in a 32-bit
        // process.
        m_pCapture->NotifyEvent(EC_VQX_VALUESLOST, static_cast<LONG_PTR>(std::min<UINT64>(lost, ULONG_MAX)),
                                static_cast<LONG_PTR>(std::min<ULONGLONG>(total, ULONG_MAX)));
    }
    m_expectedPosition = packet.position + packet.frames;
    m_positionKnown = true;

    const CVqxAudioCapture::RunView run = m_pCapture->CurrentRun();
    // A new generation means the filter was run again with another start time, so the old base no
    // longer applies.
    if (!m_timesKnown || run.generation != m_generation)
    {
        // Stream time of this packet: the graph clock's now, less the packet's
        // age; without a clock the run starts at 0.
        REFERENCE_TIME streamTime = 0;
        REFERENCE_TIME now = 0;
        // With the clock at 50000000, a packet 100000 old and a run start of 20000000, the stream
        // time is 29900000. If the packet is at position 480 of a 48000 Hz stream, the base
        // becomes 29800000. A clock that fails to give its time is treated like no clock.
        if (run.clock && SUCCEEDED(run.clock->GetTime(&now)))
            streamTime =
                now - (CVqxCaptureClock::CounterTime() - static_cast<REFERENCE_TIME>(packet.qpcTime)) - run.start;
        m_timeBase = streamTime - FramesToTime(position);
        m_timesKnown = true;
        m_generation = run.generation;
        m_pendingDiscontinuity = true;
    }
}

// Returns S_OK once a packet is held, S_FALSE when the push is stopping, or the stream's error. A
// packet only partly delivered skips the loop, so FillSample goes on with it.
HRESULT CVqxAudioCapturePin::BeforeSample()
{
    // Made here and not in StartingPush because the priority belongs to the thread that raises it,
    // and this method runs on the push thread.
    if (!m_priority)
        m_priority = std::make_unique<Velotra::Capture::CCaptureThreadPriority>();
    while (!m_havePacket)
    {
        if (Stopping())
            return S_FALSE;
        CapturePacket packet;
        HRESULT hr = m_stream->Next(&packet);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
        {
            if (!m_startSettled && CapturedBeforeStart(packet))
            {
                hr = m_stream->Release(packet.frames);
                if (FAILED(hr))
                    return hr;
                continue;
            }
            // From the first packet that reaches past the start, the test for old packets is over
            // for this stream.
            m_startSettled = true;
            if (m_pCapture->IsRunning())
            {
                TakePacket(packet);
                break;
            }
            // Paused: a live source has nothing to deliver; the next run
            // starts its times afresh.
            m_stream->Release(packet.frames);
            m_timesKnown = false;
            continue;
        }
        // Reached when Next succeeded without a packet. VFW_E_WRONG_STATE does not count as a
        // failure: the loop goes round and looks at Stopping again. A wait that merely ran out
        // does the same.
        hr = m_stream->Wait(kWaitMs, m_wake.Get());
        if (FAILED(hr) && hr != VFW_E_WRONG_STATE)
            return hr;
    }
    return S_OK;
}

// Copies as much of the current packet as the sample holds. With room for 480 frames, a packet of
// 1000 goes out as 480, 480 and 40. BeforeSample must have returned S_OK first, so that a packet
// is held.
HRESULT CVqxAudioCapturePin::FillSample(IMediaSample* sample)
{
    const UINT32 frameBytes = m_stream->FrameBytes();
    const UINT32 room = static_cast<UINT32>(sample->GetSize()) / frameBytes;
    const UINT32 frames = std::min(room, m_packet.frames - m_packetDone);
    // Without this a buffer smaller than a frame would yield empty samples and the packet would
    // not advance.
    if (frames == 0)
        return E_FAIL;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    // A packet without data still has frames and positions, so zero bytes are written for them and
    // the sample times stay continuous.
    if (m_packet.data != nullptr)
        std::memcpy(data, m_packet.data + static_cast<std::size_t>(m_packetDone) * frameBytes,
                    static_cast<std::size_t>(frames) * frameBytes);
    else
        std::memset(data, 0, static_cast<std::size_t>(frames) * frameBytes);
    hr = sample->SetActualDataLength(static_cast<LONG>(frames) * static_cast<LONG>(frameBytes));
    if (FAILED(hr))
        return hr;
    const auto first = static_cast<LONGLONG>(m_packet.position + m_packetDone);
    // Both ends come from absolute positions and not from added durations, so rounding does not
    // build up and each stop equals the next start within a run's unbroken frames.
    REFERENCE_TIME start = m_timeBase + FramesToTime(first);
    REFERENCE_TIME stop = m_timeBase + FramesToTime(first + frames);
    sample->SetTime(&start, &stop);
    sample->SetDiscontinuity(m_pendingDiscontinuity ? TRUE : FALSE);
    sample->SetSyncPoint(TRUE);
    m_pendingDiscontinuity = false;
    m_values += frames;
    m_packetDone += frames;
    if (m_packetDone == m_packet.frames)
    {
        // Cleared before Release, so that Inactive does not give the same packet back again if
        // Release fails. By now all of its data has been copied.
        m_havePacket = false;
        hr = m_stream->Release(m_packet.frames);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Any result but S_OK ends the push, including the S_FALSE that BeforeSample gives when stopping;
// that one is not recorded as a failure.
bool CVqxAudioCapturePin::SampleDone(HRESULT hr, PushStep step)
{
    if (hr == S_OK)
        return true;
    // Only the stream's own failures (met in BeforeSample and FillSample) are
    // the device's; a downstream that refuses a sample reports its own.
    if (step == PushStep::Fill && FAILED(hr))
        m_failure = hr;
    return false;
}

void CVqxAudioCapturePin::PushEnded(PushEnd end)
{
    // The push thread's last step: its priority is given back on it.
    m_priority.reset();
    // Silent unless the push failed, no stop is under way and the failure came from the stream. A
    // downstream refusal leaves m_failure at S_OK and ends here.
    if (end != PushEnd::Failed || Stopping() || SUCCEEDED(m_failure))
        return;
    // Stored before the events go out, so a handler that asks for Status already finds the
    // failure.
    m_statusFailure = m_failure;
    std::wstring text = L"The capture device \"" + m_pCapture->DeviceName() + L"\" (" + m_pCapture->DeviceId() +
                        L") stopped delivering: " + Velotra::Capture::FailureName(m_failure) + L".";
    BSTR description = SysAllocString(text.c_str());
    // The string goes along with the event and is not freed here. If it could not be allocated,
    // the plain abort event below still reports the failure.
    if (description != nullptr)
        m_pCapture->NotifyEvent(EC_ERRORABORTEX, m_failure, reinterpret_cast<LONG_PTR>(description));
    m_pCapture->NotifyEvent(EC_ERRORABORT, m_failure, 0);
}

STDMETHODIMP CVqxAudioCapturePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/)
{
    ++m_quality;
    return S_OK;
}

VQXCAPTURESTATUS CVqxAudioCapturePin::Status() const
{
    VQXCAPTURESTATUS status{};
    status.values = m_values;
    status.lostValues = m_lost;
    status.gaps = m_gaps;
    status.qualityMessages = m_quality;
    status.devicePeriod = m_statusPeriod;
    status.failure = m_statusFailure;
    return status;
}

// Null drops the choice and brings back the full type list. While connected, only the type already
// in use is accepted, since another would contradict the connection. An unfit format leaves the
// earlier choice as it was.
STDMETHODIMP CVqxAudioCapturePin::SetFormat(AM_MEDIA_TYPE* pmt)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        CAutoLock lock(m_pLock); // filter lock: the pin's types, only while stopped
        if (!m_pCapture->IsStopped())
            return VFW_E_NOT_STOPPED;
        if (pmt == nullptr)
        {
            m_chosenFormat.InitMediaType();
            return S_OK;
        }
        CMediaType type(*pmt);
        if (IsConnected() && !(type == m_mt))
            return VFW_E_ALREADY_CONNECTED;
        const WAVEFORMATEX* format = WaveFormatOf(type);
        if (format == nullptr || !Velotra::Capture::EndpointTakes(m_pCapture->Device(), *format))
            return VFW_E_INVALIDMEDIATYPE;
        VELO_THROW_IF_FAILED(m_chosenFormat.Set(type));
        return S_OK;
    });
}

// Gives the connected type, or else the first one offered. The caller owns the returned block and
// frees it.
STDMETHODIMP CVqxAudioCapturePin::GetFormat(AM_MEDIA_TYPE** ppmt)
{
    if (ppmt == nullptr)
        return E_POINTER;
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        CAutoLock lock(m_pLock); // filter lock: the pin's types
        CMediaType type;
        if (IsConnected())
            VELO_THROW_IF_FAILED(type.Set(m_mt));
        else
            VELO_CHECK(TypeAt(0, &type));
        *ppmt = CreateMediaType(&type);
        return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP CVqxAudioCapturePin::GetNumberOfCapabilities(int* piCount, int* piSize)
{
    if (piCount == nullptr || piSize == nullptr)
        return E_POINTER;
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        CAutoLock lock(m_pLock); // filter lock: the pin's types
        CMediaType type;
        int count = 0;
        // Ends because TypeAt refuses every position above 1. The count is 1 with a chosen format
        // or a plain 16-bit PCM mix, otherwise 2.
        while (TypeAt(count, &type))
            ++count;
        *piCount = count;
        *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
        return S_OK;
    });
}

// The caller's buffer must hold an AUDIO_STREAM_CONFIG_CAPS, the size that GetNumberOfCapabilities
// reports. An index outside the list gives S_FALSE.
STDMETHODIMP CVqxAudioCapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC)
{
    if (ppmt == nullptr || pSCC == nullptr)
        return E_POINTER;
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        CAutoLock lock(m_pLock); // filter lock: the pin's types
        CMediaType type;
        if (iIndex < 0 || !TypeAt(iIndex, &type))
            return S_FALSE;
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
        AUDIO_STREAM_CONFIG_CAPS caps{};
        caps.guid = MEDIATYPE_Audio;
        // Each type stands for one exact format, so minimum and maximum are equal throughout.
        caps.MinimumChannels = caps.MaximumChannels = format->nChannels;
        caps.ChannelsGranularity = 1;
        caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = format->wBitsPerSample;
        caps.BitsPerSampleGranularity = 1;
        caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = format->nSamplesPerSec;
        caps.SampleFrequencyGranularity = 1;
        *ppmt = CreateMediaType(&type);
        // Tested before the copy, so pSCC is untouched when memory runs out.
        if (*ppmt == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(pSCC, &caps, sizeof caps);
        return S_OK;
    });
}

STDMETHODIMP CVqxAudioCapturePin::GetLatency(REFERENCE_TIME* prtLatency)
{
    if (prtLatency == nullptr)
        return E_POINTER;
    // A packet's first value waits one period for the engine to hand it over.
    LONGLONG period = m_statusPeriod;
    // The period of the last stream remains after a stop; it is 0 until one has started, and then
    // the endpoint is asked. If that raises, the answer is 0 with S_OK.
    if (period == 0)
        Velotra::ComDiscard(VELO_HERE, [&] {
            CAutoLock lock(m_pLock); // filter lock: the device
            period = Velotra::Capture::EndpointPeriod(m_pCapture->Device());
        });
    *prtLatency = period;
    return S_OK;
}

STDMETHODIMP CVqxAudioCapturePin::GetPushSourceFlags(ULONG* pFlags)
{
    if (pFlags == nullptr)
        return E_POINTER;
    // Stream times from the graph's clock, live: no flag.
    *pFlags = 0;
    return S_OK;
}

STDMETHODIMP CVqxAudioCapturePin::SetPushSourceFlags(ULONG Flags)
{
    return Flags == 0 ? S_OK : E_NOTIMPL;
}

// The pin supports no offset: the setters refuse and the getters answer 0.
STDMETHODIMP CVqxAudioCapturePin::SetStreamOffset(REFERENCE_TIME /*rtOffset*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVqxAudioCapturePin::GetStreamOffset(REFERENCE_TIME* prtOffset)
{
    if (prtOffset == nullptr)
        return E_POINTER;
    *prtOffset = 0;
    return S_OK;
}

STDMETHODIMP CVqxAudioCapturePin::GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset)
{
    if (prtMaxOffset == nullptr)
        return E_POINTER;
    *prtMaxOffset = 0;
    return S_OK;
}

STDMETHODIMP CVqxAudioCapturePin::SetMaxStreamOffset(REFERENCE_TIME /*rtMaxOffset*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVqxAudioCapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD)
{
    return E_NOTIMPL;
}

// A null data pointer asks for the size alone. The size is written before the buffer is checked,
// so a caller whose buffer is too small still learns what it needs.
STDMETHODIMP CVqxAudioCapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID /*pInstanceData*/,
                                      DWORD /*cbInstanceData*/, LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned)
{
    if (guidPropSet != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (pPropData == nullptr && pcbReturned == nullptr)
        return E_POINTER;
    if (pcbReturned != nullptr)
        *pcbReturned = sizeof(GUID);
    if (pPropData == nullptr)
        return S_OK;
    if (cbPropData < sizeof(GUID))
        return E_UNEXPECTED;
    *static_cast<GUID*>(pPropData) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

STDMETHODIMP CVqxAudioCapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport)
{
    if (guidPropSet != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (pTypeSupport != nullptr)
        *pTypeSupport = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}
