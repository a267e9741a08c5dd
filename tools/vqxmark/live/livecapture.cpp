#include "live/livecapture.h"

#include "console/consoleoutput.h"
#include "console/progressline.h"
#include "console/runinterrupt.h"
#include "console/usertext.h"
#include "graph/marksinkfilter.h"
#include "live/capturedevices.h"
#include "live/livemarksfile.h"
#include "output/eventswriter.h"
#include "output/outputfile.h"
#include "output/svgplot.h"
#include "report/jsonsummary.h"

#include "adopt.h"
#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"
#include "firstpin.h"
#include "text/velotext.h"

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

using Microsoft::WRL::ComPtr;

namespace Velotra::Mark
{
namespace
{
// The platform's Sample Grabber, whose class id the toolchain's headers lack.
constexpr GUID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

struct ComApartment
{
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

// The grabber's callback with the streaming thread's work; the callbacks
// outlive the graph (they are let go after it).
class CGrabberCallback : public ISampleGrabberCB
{
public:
    virtual ~CGrabberCallback() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB)
        {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_references{1};
};

// Before the adapter: the captured frames, for the events and the plot.
class CValuesTap final : public CGrabberCallback
{
public:
    CValuesTap(CVqxEventsWriter* events, CVqxSvgPlot* plot)
        : m_events(events)
        , m_plot(plot)
    {
    }
    STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override
    {
        const std::span<const BYTE> bytes(buffer, static_cast<std::size_t>(std::max<LONG>(length, 0)));
        if (m_events != nullptr)
            m_events->AddValues(bytes);
        if (m_plot != nullptr)
            m_plot->AddSignal(bytes);
        return S_OK;
    }

private:
    CVqxEventsWriter* const m_events;
    CVqxSvgPlot* const m_plot;
};

// After the change detection: when a sample's marks arrive, on the device's
// clock, against the time of its first value.
class CLatencyTap final : public CGrabberCallback
{
public:
    CLatencyTap(IReferenceClock* clock, IVqxAudioCapture* capture)
        : m_clock(clock)
        , m_capture(capture)
    {
    }
    STDMETHODIMP BufferCB(double time, BYTE*, LONG) override
    {
        REFERENCE_TIME now = 0;
        VQXCAPTURESTATUS status{};
        if (FAILED(m_clock->GetTime(&now)) || FAILED(m_capture->GetStatus(&status)))
            return S_OK;
        const double latency = static_cast<double>(now - status.runStart) / 1e7 - time;
        CAutoLock lock(&m_lock); // the figures, read by the run's thread
        m_sum += latency;
        m_most = std::max(m_most, latency);
        ++m_count;
        return S_OK;
    }
    // Seconds: the mean and the most; 0 without samples.
    std::pair<double, double> Latency()
    {
        CAutoLock lock(&m_lock); // the figures
        return {m_count != 0 ? m_sum / static_cast<double>(m_count) : 0.0, m_most};
    }

private:
    IReferenceClock* const m_clock;
    IVqxAudioCapture* const m_capture;
    CCritSec m_lock;
    double m_sum = 0;
    double m_most = 0;
    std::uint64_t m_count = 0;
};

ComPtr<IBaseFilter> Create(const CLSID& clsid, const wchar_t* what)
{
    ComPtr<IBaseFilter> filter;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
    if (FAILED(hr))
        VELO_THROW_ARGS(L"cannot create %1 (0x%2): %3", what, Text::FormatString(L"%08X", static_cast<unsigned>(hr)),
                        RegisterHint());
    return filter;
}

void Connect(IGraphBuilder& graph, IBaseFilter* from, IBaseFilter* to, const AM_MEDIA_TYPE* type, const wchar_t* what)
{
    const HRESULT hr = graph.ConnectDirect(FirstPin(from, PINDIR_OUTPUT).Get(), FirstPin(to, PINDIR_INPUT).Get(), type);
    if (FAILED(hr))
        VELO_THROW_ARGS(L"cannot connect %1 (0x%2)", what, Text::FormatString(L"%08X", static_cast<unsigned>(hr)));
}

int ListDevices(const LiveOptions& options)
{
    ComApartment apartment;
    ComPtr<IBaseFilter> filter = Create(CLSID_VqxAudioCapture, L"Velotra Audio Capture");
    ComPtr<IVqxAudioCapture> capture;
    VELO_THROW_IF_FAILED(filter.As(&capture));
    const std::vector<CaptureDevice> devices = ListCaptureDevices(*capture.Get());
    std::wstring text;
    if (options.json)
    {
        text = L"{\"devices\": [";
        for (std::size_t i = 0; i < devices.size(); ++i)
            text += (i != 0 ? L", " : L"") + std::wstring(L"{\"index\": ") + std::to_wstring(i) + L", \"name\": " +
                    JsonString(devices[i].friendlyName) + L", \"id\": " + JsonString(devices[i].id) +
                    L", \"default\": " + (devices[i].isDefault ? L"true" : L"false") + L", \"mixFormat\": " +
                    JsonString(DescribeMixFormat(devices[i].mixFormat)) + L"}";
        text += L"]}\n";
    }
    else if (devices.empty())
        text = L"No active capture endpoint.\n";
    for (std::size_t i = 0; !options.json && i < devices.size(); ++i)
        text += std::to_wstring(i) + L"  " + devices[i].friendlyName + (devices[i].isDefault ? L" (default)" : L"") +
                L"  " + devices[i].id + L"  " + DescribeMixFormat(devices[i].mixFormat) + L"\n";
    return WriteText(GetStdHandle(STD_OUTPUT_HANDLE), text) ? kExitOk : kExitFailed;
}

struct CaptureReport
{
    std::wstring name;
    std::wstring id;
    double seconds = 0;
    MarkFigures figures;
    VQXCAPTURESTATUS status{};
    std::pair<double, double> latency;
    bool interrupted = false;
};

std::wstring FormatCaptureSummary(const CaptureReport& r, const LiveOptions& options)
{
    return Text::FormatString(L"%s: %.2f s captured, %s values, %s changes, %s lost values", r.name, r.seconds,
                              std::to_wstring(r.figures.values), std::to_wstring(r.figures.changes),
                              std::to_wstring(r.status.lostValues)) +
           Text::FormatString(L"; latency %.1f ms on average, %.1f ms at most (device period %.1f ms)",
                              r.latency.first * 1e3, r.latency.second * 1e3,
                              static_cast<double>(r.status.devicePeriod) / 1e4) +
           (r.interrupted ? L"; stopped by Ctrl+C" : L"") + L"\n  marks: " + options.output +
           (options.events.empty() || options.events == L"-" ? L"" : L"\n  events: " + options.events) +
           (options.plot.empty() ? L"" : L"\n  plot: " + options.plot) + L"\n";
}

std::wstring FormatCaptureJson(const CaptureReport& r, const LiveOptions& options)
{
    auto pathOrNull = [](const std::wstring& path) { return path.empty() ? std::wstring(L"null") : JsonString(path); };
    return L"{\"device\": " + JsonString(r.name) + L", \"id\": " + JsonString(r.id) + L", \"seconds\": " +
           JsonReal(r.seconds) + L", \"values\": " + std::to_wstring(r.figures.values) + L", \"changes\": " +
           std::to_wstring(r.figures.changes) + L", \"lostValues\": " + std::to_wstring(r.status.lostValues) +
           L", \"gaps\": " + std::to_wstring(r.status.gaps) + L", \"latencyMs\": {\"mean\": " +
           JsonReal(r.latency.first * 1e3) + L", \"max\": " + JsonReal(r.latency.second * 1e3) +
           L"}, \"devicePeriodMs\": " + JsonReal(static_cast<double>(r.status.devicePeriod) / 1e4) +
           L", \"interrupted\": " + (r.interrupted ? L"true" : L"false") + L", \"marks\": " +
           JsonString(options.output) + L", \"events\": " + pathOrNull(options.events) + L", \"plot\": " +
           pathOrNull(options.plot) + L"}\n";
}

// NOLINTNEXTLINE(readability-function-size): to be split with the live capture's work, which is in flux
int Capture(const LiveOptions& options)
{
    ComApartment apartment;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);

    ComPtr<IBaseFilter> source = Create(CLSID_VqxAudioCapture, L"Velotra Audio Capture");
    ComPtr<IVqxAudioCapture> capture;
    VELO_THROW_IF_FAILED(source.As(&capture));
    const std::vector<CaptureDevice> devices = ListCaptureDevices(*capture.Get());
    const std::wstring id = ResolveCaptureDevice(devices, options.device);
    if (FAILED(capture->SetDevice(id.c_str())))
        VELO_THROW_ARGS(L"capture device %1 cannot be opened", options.device.empty() ? L"(default)" : options.device);
    CaptureReport report;
    for (const CaptureDevice& device : devices)
        if (id.empty() ? device.isDefault : device.id == id)
        {
            report.name = device.friendlyName;
            report.id = device.id;
        }
    if (report.id.empty())
        VELO_THROW(L"there is no default capture endpoint: no capture device is active");

    // 16-bit PCM of the device's rate and channels: the engine converts.
    ComPtr<IAMStreamConfig> config;
    VELO_THROW_IF_FAILED(FirstPin(source.Get(), PINDIR_OUTPUT).As(&config));
    AM_MEDIA_TYPE* mix = nullptr;
    VELO_THROW_IF_FAILED(config->GetFormat(&mix));
    const auto* mixFormat = reinterpret_cast<const WAVEFORMATEX*>(mix->pbFormat);
    WAVEFORMATEX pcm{WAVE_FORMAT_PCM, mixFormat->nChannels, mixFormat->nSamplesPerSec, 0, 0, 16, 0};
    pcm.nBlockAlign = static_cast<WORD>(2 * pcm.nChannels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    CoTaskMemFree(mix->pbFormat);
    if (mix->pUnk != nullptr)
        mix->pUnk->Release();
    CoTaskMemFree(mix);
    AM_MEDIA_TYPE type{MEDIATYPE_Audio, MEDIASUBTYPE_PCM, TRUE,
                       FALSE,           pcm.nBlockAlign,  FORMAT_WaveFormatEx,
                       nullptr,         sizeof pcm,       reinterpret_cast<BYTE*>(&pcm)};
    const HRESULT formatResult = config->SetFormat(&type);
    if (FAILED(formatResult))
        VELO_THROW_ARGS(L"%1 does not give 16-bit PCM (0x%2)", report.name,
                        Text::FormatString(L"%08X", static_cast<unsigned>(formatResult)));

    // The outputs: marks straight into their file, events and plot committed at the stop.
    CVqxLiveMarksFile marks(options.output);
    std::optional<CVqxOutputFile> eventsFile;
    std::optional<CVqxOutputFile> plotFile;
    const SignalValues values{SignalValues::Kind::Signed, 2, pcm.nBlockAlign, 0};
    std::unique_ptr<CVqxEventsWriter> events;
    std::unique_ptr<CVqxSvgPlot> plot;
    if (!options.events.empty())
    {
        eventsFile.emplace(options.events, L"events");
        events = std::make_unique<CVqxEventsWriter>(*eventsFile, pcm.nSamplesPerSec, values);
        events->FlushEveryBatch();
    }
    if (!options.plot.empty())
    {
        plotFile.emplace(options.plot, L"plot");
        plot = std::make_unique<CVqxSvgPlot>(static_cast<std::uint64_t>(options.duration * pcm.nSamplesPerSec),
                                             pcm.nSamplesPerSec, values);
    }

    ComPtr<IGraphBuilder> graph;
    VELO_THROW_IF_FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    ComPtr<IBaseFilter> valuesGrabber = Create(kClsidSampleGrabber, L"the Sample Grabber");
    ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter, L"Velotra Signal Adapter");
    ComPtr<IBaseFilter> detection = Create(CLSID_VqxChangeDetection, L"Velotra ChangeDetection");
    ComPtr<IBaseFilter> marksGrabber = Create(kClsidSampleGrabber, L"the Sample Grabber");
    std::atomic<std::uint64_t> progress{0};
    HRESULT hr = S_OK;
    auto* sinkFilter = new CVqxMarkSinkFilter(marks, plot.get(), events.get(), &progress, &hr);
    ComPtr<IBaseFilter> sink = Adopt<IBaseFilter>(sinkFilter);
    VELO_THROW_IF_FAILED(hr);
    ComPtr<IReferenceClock> clock;
    VELO_THROW_IF_FAILED(source.As(&clock));
    auto valuesTap = Adopt(new CValuesTap(events.get(), plot.get()));
    auto latencyTap = Adopt(new CLatencyTap(clock.Get(), capture.Get()));

    const std::pair<IBaseFilter*, const wchar_t*> chain[] = {
        {source.Get(), L"capture"},     {valuesGrabber.Get(), L"values"},
        {adapter.Get(), L"adapter"},    {detection.Get(), L"change detection"},
        {marksGrabber.Get(), L"marks"}, {sink.Get(), L"sink"}};
    for (const auto& [filter, name] : chain)
        VELO_THROW_IF_FAILED(graph->AddFilter(filter, name));
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> mediaEvents;
    ComPtr<IMediaFilter> mediaFilter;
    VELO_THROW_IF_FAILED(graph.As(&control));
    VELO_THROW_IF_FAILED(
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(mediaEvents.GetAddressOf())));
    VELO_THROW_IF_FAILED(graph.As(&mediaFilter));
    // Whatever happens next, the graph is stopped and emptied and the
    // callbacks let go before the outputs and the process go.
    struct Teardown
    {
        IGraphBuilder* graph;
        IMediaControl* control;
        std::vector<IBaseFilter*> filters;
        std::vector<ComPtr<ISampleGrabber>> grabbers;
        ~Teardown()
        {
            control->Stop();
            for (auto& grabber : grabbers)
                grabber->SetCallback(nullptr, 1);
            for (IBaseFilter* filter : filters)
                graph->RemoveFilter(filter);
        }
    } teardown{graph.Get(), control.Get(), {}, {}};
    for (const auto& [filter, name] : chain)
        teardown.filters.push_back(filter);
    for (IBaseFilter* grabberFilter : {valuesGrabber.Get(), marksGrabber.Get()})
    {
        ComPtr<ISampleGrabber> grabber;
        VELO_THROW_IF_FAILED(
            grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(grabber.GetAddressOf())));
        VELO_THROW_IF_FAILED(grabber->SetBufferSamples(FALSE));
        VELO_THROW_IF_FAILED(grabber->SetCallback(grabberFilter == valuesGrabber.Get()
                                                      ? static_cast<ISampleGrabberCB*>(valuesTap.Get())
                                                      : static_cast<ISampleGrabberCB*>(latencyTap.Get()),
                                                  1));
        teardown.grabbers.push_back(grabber);
    }
    Connect(*graph.Get(), source.Get(), valuesGrabber.Get(), &type, L"the capture to the Sample Grabber");
    Connect(*graph.Get(), valuesGrabber.Get(), adapter.Get(), nullptr, L"the Sample Grabber to the adapter");
    Connect(*graph.Get(), adapter.Get(), detection.Get(), nullptr, L"the adapter to the change detection");
    Connect(*graph.Get(), detection.Get(), marksGrabber.Get(), nullptr, L"the change detection to the Sample Grabber");
    Connect(*graph.Get(), marksGrabber.Get(), sink.Get(), nullptr, L"the Sample Grabber to the sink");
    VELO_THROW_IF_FAILED(mediaFilter->SetSyncSource(clock.Get()));

    const bool text = !options.quiet && !options.json;
    const std::uint64_t wanted =
        options.duration > 0 ? static_cast<std::uint64_t>(std::llround(options.duration * pcm.nSamplesPerSec)) : 0;
    std::wstring failure;
    // A device that goes quiet must not hold the run: it ends two seconds
    // after the duration in wall time, whatever arrived.
    const ULONGLONG started = GetTickCount64();
    const ULONGLONG deadline = started + static_cast<ULONGLONG>(options.duration * 1000) + 2000;
    VELO_THROW_IF_FAILED(control->Run());
    {
        CVqxProgressLine line(err);
        ULONGLONG lastShown = 0;
        std::uint64_t lastChanges = 0;
        double changeRate = 0;
        for (;;)
        {
            long code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            while (mediaEvents->GetEvent(&code, &param1, &param2, 0) == S_OK)
            {
                if (code == EC_ERRORABORTEX && param2 != 0)
                    failure = reinterpret_cast<BSTR>(param2);
                else if (code == EC_ERRORABORT && failure.empty())
                    failure = Text::FormatString(L"the graph stopped with 0x%08X", static_cast<unsigned>(param1));
                mediaEvents->FreeEventParams(code, param1, param2);
            }
            if (!failure.empty())
                break;
            const std::uint64_t done = sinkFilter->Figures().values;
            if (Interrupted())
            {
                report.interrupted = true;
                break;
            }
            if (wanted != 0 && done >= wanted)
                break;
            const ULONGLONG now = GetTickCount64();
            if (wanted != 0 && now > deadline)
            {
                failure = Text::FormatString(L"%s delivered %.2f s of the %.2f s asked for in %.1f s; the marks "
                                             L"of what it delivered are written",
                                             report.name, static_cast<double>(done) / pcm.nSamplesPerSec,
                                             options.duration, static_cast<double>(now - started) / 1000.0);
                break;
            }
            if (text && line.Enabled() && now - lastShown >= 250)
            {
                const std::uint64_t changes = sinkFilter->Figures().changes;
                if (lastShown != 0)
                    changeRate =
                        static_cast<double>(changes - lastChanges) * 1000.0 / static_cast<double>(now - lastShown);
                lastChanges = changes;
                lastShown = now;
                line.ShowText(Text::FormatString(L"vqxmark: %.1f s captured, %.0f changes/s",
                                                 static_cast<double>(done) / pcm.nSamplesPerSec, changeRate));
            }
            Sleep(10);
        }
        control->Stop();
    }
    VELO_THROW_IF_FAILED(capture->GetStatus(&report.status));
    report.figures = sinkFilter->Figures();
    report.seconds = static_cast<double>(report.figures.values) / pcm.nSamplesPerSec;
    report.latency = latencyTap->Latency();

    // Commit: the marks closed in place, the events and the plot put in place.
    marks.Finish(report.figures);
    if (events && !events->Flush())
        VELO_THROW_ARGS(L"cannot write the events: %1", events->FailureText());
    if (eventsFile)
        eventsFile->Commit();
    if (plot)
    {
        const std::string svg = plot->Render(L"capture from " + report.name);
        if (!plotFile->Append({reinterpret_cast<const BYTE*>(svg.data()), svg.size()}))
            VELO_THROW_ARGS(L"cannot write the plot %1", options.plot);
        plotFile->Commit();
    }
    if (!failure.empty())
    {
        WriteText(err, L"vqxmark: " + failure + L"\n");
        if (text)
            WriteText(out, FormatCaptureSummary(report, options));
        return kExitFailed;
    }
    if (report.interrupted)
        InterruptedRunCleanedUp();
    if (options.json)
        return WriteText(out, FormatCaptureJson(report, options)) ? kExitOk : kExitFailed;
    if (text)
        WriteText(options.events == L"-" ? err : out, FormatCaptureSummary(report, options));
    return kExitOk;
}
} // namespace

int RunLiveCommand(const LiveOptions& options)
{
    try
    {
        return options.listDevices ? ListDevices(options) : Capture(options);
    }
    catch (const CVeloException& e)
    {
        WriteText(GetStdHandle(STD_ERROR_HANDLE), L"vqxmark: " + e.GetDescription(false) + L"\n");
        return kExitFailed;
    }
}
} // namespace Velotra::Mark
