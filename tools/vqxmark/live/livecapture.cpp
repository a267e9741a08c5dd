/*
 * Lists the capture endpoints or runs one capture through a DirectShow graph. Capture takes a
 * LiveRun through fixed steps (device, PCM format, outputs, filters, hooks, connections), where
 * later steps use what earlier ones left in it. While the graph streams, its threads feed the taps
 * and the sink, and the calling thread polls the sink's figures, the graph's events and Ctrl+C.
 * After the stop the figures are gathered, the outputs committed and the result reported, also
 * when the stream ended with a failure.
 */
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
#include <array>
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

// A capture that ends at its deadline counts as failed too, although its outputs are committed.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// Declared first in each command, so that its destructor runs after the command's COM pointers are
// released.
struct ComApartment
{
    // Multithreaded, since the grabbers call the taps on streaming threads while the run's thread
    // uses the same objects.
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

// The grabber's callback with the streaming thread's work; the callbacks
// outlive the graph (they are let go after it).
class CGrabberCallback : public ISampleGrabberCB
{
public:
    // Release deletes through this class, so the destructor must be virtual for the derived tap to
    // be destroyed whole.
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
        // Kept in a local because the object, and its counter with it, may be gone by the return.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    // Not reached: HookGrabbers registers the callbacks with 1, which selects BufferCB.
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }

private:
    // Starts at 1 for the creator; CreateFilters hands that reference to Adopt.
    std::atomic<ULONG> m_references{1};
};

// Before the adapter: the captured frames, for the events and the plot.
class CValuesTap final : public CGrabberCallback
{
public:
    // Either pointer is null when that output was not asked for. The tap owns neither: LiveRun
    // holds both and declares them ahead of the graph, so they outlive the streaming.
    CValuesTap(CVqxEventsWriter* events, CVqxSvgPlot* plot)
        : m_events(events)
        , m_plot(plot)
    {
    }
    STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override
    {
        // A negative length becomes an empty span instead of a huge unsigned size.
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
        // A sample whose clock time or status cannot be read is left out of the figures; S_OK is
        // returned all the same.
        REFERENCE_TIME now = 0;
        VQXCAPTURESTATUS status{};
        if (FAILED(m_clock->GetTime(&now)) || FAILED(m_capture->GetStatus(&status)))
            return S_OK;
        // Clock times are in 100 ns units and the sample's time is in seconds since the run's
        // start. With runStart 50,000,000 and now 62,000,000, 1.2 s have passed; a sample stamped
        // 1.19 s has a latency of 0.01 s.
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
    // Starts at 0, so a negative latency lowers the mean but never shows as the most.
    double m_most = 0;
    std::uint64_t m_count = 0;
};

// Creates an in-process filter or raises with its name, the HRESULT and RegisterHint's text.
ComPtr<IBaseFilter> Create(const CLSID& clsid, const wchar_t* what)
{
    ComPtr<IBaseFilter> filter;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
    if (FAILED(hr))
        VELO_THROW_ARGS(L"cannot create %1 (0x%2): %3", what, Text::FormatString(L"%08X", static_cast<unsigned>(hr)),
                        RegisterHint());
    return filter;
}

// ConnectDirect puts no other filter in between, so the chain is exactly the one ConnectChain
// spells out. A null type leaves the format to the two pins.
void Connect(IGraphBuilder& graph, IBaseFilter* from, IBaseFilter* to, const AM_MEDIA_TYPE* type, const wchar_t* what)
{
    const HRESULT hr = graph.ConnectDirect(FirstPin(from, PINDIR_OUTPUT).Get(), FirstPin(to, PINDIR_INPUT).Get(), type);
    if (FAILED(hr))
        VELO_THROW_ARGS(L"cannot connect %1 (0x%2)", what, Text::FormatString(L"%08X", static_cast<unsigned>(hr)));
}

int ListDevices(const LiveOptions& options)
{
    // Comes before the filter and the capture interface, which must be released while COM is still
    // initialized.
    ComApartment apartment;
    ComPtr<IBaseFilter> filter = Create(CLSID_VqxAudioCapture, L"Velotra Audio Capture");
    ComPtr<IVqxAudioCapture> capture;
    VELO_THROW_IF_FAILED(filter.As(&capture));
    const std::vector<CaptureDevice> devices = ListCaptureDevices(*capture.Get());
    std::wstring text;
    if (options.json)
    {
        text = L"{\"devices\": [";
        // The index is the position in ListCaptureDevices' order, the same list that OpenDevice
        // resolves a DEVICE against. The comma goes before each entry but the first, so an empty
        // list gives a valid empty array.
        for (std::size_t i = 0; i < devices.size(); ++i)
            text += (i != 0 ? L", " : L"") + std::wstring(L"{\"index\": ") + std::to_wstring(i) + L", \"name\": " +
                    JsonString(devices[i].friendlyName) + L", \"id\": " + JsonString(devices[i].id) +
                    L", \"default\": " + (devices[i].isDefault ? L"true" : L"false") + L", \"mixFormat\": " +
                    JsonString(DescribeMixFormat(devices[i].mixFormat)) + L"}";
        text += L"]}\n";
    }
    else if (devices.empty())
        text = L"No active capture endpoint.\n";
    // Runs for the text form only; with no devices it adds nothing to the message set above.
    for (std::size_t i = 0; !options.json && i < devices.size(); ++i)
        text += std::to_wstring(i) + L"  " + devices[i].friendlyName + (devices[i].isDefault ? L" (default)" : L"") +
                L"  " + devices[i].id + L"  " + DescribeMixFormat(devices[i].mixFormat) + L"\n";
    return WriteText(GetStdHandle(STD_OUTPUT_HANDLE), text) ? kExitOk : kExitFailed;
}

// Filled in stages: OpenDevice sets the name and id, WaitForEnd the interruption, GatherReport the
// rest after the stop.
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
    // Latencies are kept in seconds and the device period in 100 ns units, and all are shown in
    // milliseconds: 0.0123 s gives 12.3 ms, a period of 100,000 gives 10.0 ms. Events sent to
    // standard output ("-") get no path line.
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
    // An output that was not asked for becomes null; events on standard output keep their "-" as
    // the path.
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

// Whatever happens once the graph has its filters, it is stopped and emptied
// and the callbacks let go before the outputs and the process go.
struct CaptureTeardown
{
    // Takes plain pointers without a reference of its own: LiveRun's ComPtrs, declared before the
    // teardown, keep the graph, the control and the filters alive until it has run.
    CaptureTeardown(IGraphBuilder* g, IMediaControl* c)
        : graph(g)
        , control(c)
    {
    }
    CaptureTeardown(const CaptureTeardown&) = delete;
    CaptureTeardown& operator=(const CaptureTeardown&) = delete;
    IGraphBuilder* const graph;
    IMediaControl* const control;
    std::vector<IBaseFilter*> filters;
    std::vector<ComPtr<ISampleGrabber>> grabbers;
    ~CaptureTeardown()
    {
        // Stream has already stopped the graph on the normal way out; this stop serves the
        // exceptions that leave before or during the streaming. It comes first so that the
        // callbacks and filters are not taken from a running graph.
        control->Stop();
        for (auto& grabber : grabbers)
            grabber->SetCallback(nullptr, 1);
        for (IBaseFilter* filter : filters)
            graph->RemoveFilter(filter);
    }
};

// One capture: the device, its format, the outputs and the graph, in the
// order they are made. The members go in the reverse order: the teardown
// first, then the graph's objects, the outputs, the device.
struct LiveRun
{
    explicit LiveRun(const LiveOptions& o)
        : options(o)
    {
    }
    // A reference, so the caller's options must outlive the run.
    const LiveOptions& options;
    ComPtr<IBaseFilter> source;
    ComPtr<IVqxAudioCapture> capture;
    CaptureReport report;
    // 16-bit PCM of the device's rate and channels: the engine converts.
    ComPtr<IAMStreamConfig> config;
    WAVEFORMATEX pcm{};
    // Its pbFormat points at pcm in this same object, so a LiveRun must stay where it was built,
    // and this type's format block must not be freed.
    AM_MEDIA_TYPE type{}; // of pcm
    // The marks go straight into their file, the events and the plot are committed at the stop.
    std::optional<CVqxLiveMarksFile> marks;
    std::optional<CVqxOutputFile> eventsFile;
    std::optional<CVqxOutputFile> plotFile;
    std::unique_ptr<CVqxEventsWriter> events;
    std::unique_ptr<CVqxSvgPlot> plot;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> valuesGrabber;
    ComPtr<IBaseFilter> adapter;
    ComPtr<IBaseFilter> detection;
    ComPtr<IBaseFilter> marksGrabber;
    // The sink is given this counter's address, so it is declared before the sink and outlives it.
    std::atomic<std::uint64_t> progress{0};
    // A plain pointer for calling Figures; the reference is held by sink.
    CVqxMarkSinkFilter* sinkFilter = nullptr; // sink's object
    ComPtr<IBaseFilter> sink;
    ComPtr<IReferenceClock> clock;
    ComPtr<CValuesTap> valuesTap;
    ComPtr<CLatencyTap> latencyTap;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> mediaEvents;
    ComPtr<IMediaFilter> mediaFilter;
    // Must stay the last member, as it has to be destroyed first. It is empty until AddFilters has
    // added the filters.
    std::optional<CaptureTeardown> teardown;
};

// Governs both the progress line and the closing summary. JSON output suppresses them as --quiet
// does.
bool TextSummary(const LiveOptions& options)
{
    return !options.quiet && !options.json;
}

// The device asked for (or the default), named for the report.
void OpenDevice(LiveRun& run)
{
    run.source = Create(CLSID_VqxAudioCapture, L"Velotra Audio Capture");
    VELO_THROW_IF_FAILED(run.source.As(&run.capture));
    const std::vector<CaptureDevice> devices = ListCaptureDevices(*run.capture.Get());
    // An empty id stands for the default endpoint and is passed on to SetDevice as an empty
    // string.
    const std::wstring id = ResolveCaptureDevice(devices, run.options.device);
    if (FAILED(run.capture->SetDevice(id.c_str())))
        VELO_THROW_ARGS(L"capture device %1 cannot be opened",
                        run.options.device.empty() ? L"(default)" : run.options.device);
    // The default is looked up by its flag and a named device by its id, so the report shows the
    // real name and id in both cases.
    for (const CaptureDevice& device : devices)
        if (id.empty() ? device.isDefault : device.id == id)
        {
            run.report.name = device.friendlyName;
            run.report.id = device.id;
        }
    // The report's id is still empty when no listed endpoint matched, as with an empty list and no
    // DEVICE given.
    if (run.report.id.empty())
        VELO_THROW(L"there is no default capture endpoint: no capture device is active");
}

// Takes the rate and channel count from the device's mix format and asks for 16-bit samples. Must
// come before OpenOutputs and ConnectChain, which use pcm and type.
void AskForPcm(LiveRun& run)
{
    VELO_THROW_IF_FAILED(FirstPin(run.source.Get(), PINDIR_OUTPUT).As(&run.config));
    AM_MEDIA_TYPE* mix = nullptr;
    VELO_THROW_IF_FAILED(run.config->GetFormat(&mix));
    const auto* mixFormat = reinterpret_cast<const WAVEFORMATEX*>(mix->pbFormat);
    // The two zeros after the rate are the byte rate and the block size, worked out below: 2
    // channels at 44100 Hz give blocks of 4 bytes and 176,400 bytes per second.
    run.pcm = {WAVE_FORMAT_PCM, mixFormat->nChannels, mixFormat->nSamplesPerSec, 0, 0, 16, 0};
    run.pcm.nBlockAlign = static_cast<WORD>(2 * run.pcm.nChannels);
    run.pcm.nAvgBytesPerSec = run.pcm.nSamplesPerSec * run.pcm.nBlockAlign;
    // GetFormat hands over the media type with its format block, so both are freed here. mixFormat
    // points into that block and must not be used from here on.
    CoTaskMemFree(mix->pbFormat);
    if (mix->pUnk != nullptr)
        mix->pUnk->Release();
    CoTaskMemFree(mix);
    run.type = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM,    TRUE,
                FALSE,           run.pcm.nBlockAlign, FORMAT_WaveFormatEx,
                nullptr,         sizeof run.pcm,      reinterpret_cast<BYTE*>(&run.pcm)};
    const HRESULT formatResult = run.config->SetFormat(&run.type);
    if (FAILED(formatResult))
        VELO_THROW_ARGS(L"%1 does not give 16-bit PCM (0x%2)", run.report.name,
                        Text::FormatString(L"%08X", static_cast<unsigned>(formatResult)));
}

// Comes after the device and format steps, so that a failure there leaves an existing marks file
// as it was; opening the marks empties it. It comes before CreateFilters, because the sink and the
// values tap get pointers to these objects.
void OpenOutputs(LiveRun& run)
{
    const LiveOptions& options = run.options;
    run.marks.emplace(options.output);
    // The events and the plot share one layout, so both read the tapped buffers alike.
    const SignalValues values{SignalValues::Kind::Signed, 2, run.pcm.nBlockAlign, 0};
    if (!options.events.empty())
    {
        run.eventsFile.emplace(options.events, L"events");
        run.events = std::make_unique<CVqxEventsWriter>(*run.eventsFile, run.pcm.nSamplesPerSec, values);
        run.events->FlushEveryBatch();
    }
    if (!options.plot.empty())
    {
        run.plotFile.emplace(options.plot, L"plot");
        run.plot = std::make_unique<CVqxSvgPlot>(static_cast<std::uint64_t>(options.duration * run.pcm.nSamplesPerSec),
                                                 run.pcm.nSamplesPerSec, values);
    }
}

// Makes the objects without joining them to the graph; AddFilters and ConnectChain do that.
void CreateFilters(LiveRun& run)
{
    VELO_THROW_IF_FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&run.graph)));
    run.valuesGrabber = Create(kClsidSampleGrabber, L"the Sample Grabber");
    run.adapter = Create(CLSID_VqxSignalAdapter, L"Velotra Signal Adapter");
    run.detection = Create(CLSID_VqxChangeDetection, L"Velotra ChangeDetection");
    run.marksGrabber = Create(kClsidSampleGrabber, L"the Sample Grabber");
    HRESULT hr = S_OK;
    run.sinkFilter = new CVqxMarkSinkFilter(*run.marks, run.plot.get(), run.events.get(), &run.progress, &hr);
    // Adopted before hr is checked, so that the sink is released if its constructor reported a
    // failure.
    run.sink = Adopt<IBaseFilter>(run.sinkFilter);
    VELO_THROW_IF_FAILED(hr);
    // The capture filter is itself the clock. The latency tap and the graph thus use the same time
    // base.
    VELO_THROW_IF_FAILED(run.source.As(&run.clock));
    run.valuesTap = Adopt(new CValuesTap(run.events.get(), run.plot.get()));
    run.latencyTap = Adopt(new CLatencyTap(run.clock.Get(), run.capture.Get()));
}

// The graph's filters upstream first, with the names it knows them by.
std::array<std::pair<IBaseFilter*, const wchar_t*>, 6> Chain(const LiveRun& run)
{
    return {{{run.source.Get(), L"capture"},
             {run.valuesGrabber.Get(), L"values"},
             {run.adapter.Get(), L"adapter"},
             {run.detection.Get(), L"change detection"},
             {run.marksGrabber.Get(), L"marks"},
             {run.sink.Get(), L"sink"}}};
}

// Must run before HookGrabbers, which records its grabbers in the teardown made here.
void AddFilters(LiveRun& run)
{
    for (const auto& [filter, name] : Chain(run))
        VELO_THROW_IF_FAILED(run.graph->AddFilter(filter, name));
    VELO_THROW_IF_FAILED(run.graph.As(&run.control));
    VELO_THROW_IF_FAILED(
        run.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(run.mediaEvents.GetAddressOf())));
    VELO_THROW_IF_FAILED(run.graph.As(&run.mediaFilter));
    // Set up before anything is hooked or connected, so a failure in those steps still empties the
    // graph.
    run.teardown.emplace(run.graph.Get(), run.control.Get());
    for (const auto& [filter, name] : Chain(run))
        run.teardown->filters.push_back(filter);
}

// The values' grabber feeds the events and the plot, the marks' grabber the latency.
void HookGrabbers(LiveRun& run)
{
    for (IBaseFilter* grabberFilter : {run.valuesGrabber.Get(), run.marksGrabber.Get()})
    {
        ComPtr<ISampleGrabber> grabber;
        VELO_THROW_IF_FAILED(
            grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(grabber.GetAddressOf())));
        // The data is taken in the callback, so the grabber need not keep a copy of each buffer.
        VELO_THROW_IF_FAILED(grabber->SetBufferSamples(FALSE));
        // The 1 selects BufferCB, the method the taps implement.
        VELO_THROW_IF_FAILED(grabber->SetCallback(grabberFilter == run.valuesGrabber.Get()
                                                      ? static_cast<ISampleGrabberCB*>(run.valuesTap.Get())
                                                      : static_cast<ISampleGrabberCB*>(run.latencyTap.Get()),
                                                  1));
        // Remembered so that the teardown can take the callback away again.
        run.teardown->grabbers.push_back(grabber);
    }
}

// Connects from the source down, so each grabber has its input format before its output is
// connected. Only the first link names a type, the PCM that AskForPcm set.
void ConnectChain(LiveRun& run)
{
    IGraphBuilder& graph = *run.graph.Get();
    Connect(graph, run.source.Get(), run.valuesGrabber.Get(), &run.type, L"the capture to the Sample Grabber");
    Connect(graph, run.valuesGrabber.Get(), run.adapter.Get(), nullptr, L"the Sample Grabber to the adapter");
    Connect(graph, run.adapter.Get(), run.detection.Get(), nullptr, L"the adapter to the change detection");
    Connect(graph, run.detection.Get(), run.marksGrabber.Get(), nullptr, L"the change detection to the Sample Grabber");
    Connect(graph, run.marksGrabber.Get(), run.sink.Get(), nullptr, L"the Sample Grabber to the sink");
    // Sets the device's clock explicitly, before Run, instead of leaving the graph to choose one.
    VELO_THROW_IF_FAILED(run.mediaFilter->SetSyncSource(run.clock.Get()));
}

// How long the capture runs: the values asked for (0: until Ctrl+C). A
// device that goes quiet must not hold the run: it ends two seconds after
// the duration in wall time, whatever arrived.
struct CaptureSpan
{
    // Compared with the sink's count of values, of which there is one per sample period: 10 s at
    // 48000 Hz want 480,000.
    std::uint64_t wanted;
    ULONGLONG started;
    // In GetTickCount64 milliseconds, and looked at only when wanted is not 0.
    ULONGLONG deadline;
};

// The failure the graph reports, if any: an abort's own text before its code.
void TakeEvents(IMediaEventEx& events, std::wstring& failure)
{
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // The zero timeout takes what is queued without waiting. The text is copied before
    // FreeEventParams, which frees the event's string.
    while (events.GetEvent(&code, &param1, &param2, 0) == S_OK)
    {
        if (code == EC_ERRORABORTEX && param2 != 0)
            failure = reinterpret_cast<BSTR>(param2);
        else if (code == EC_ERRORABORT && failure.empty())
            failure = Text::FormatString(L"the graph stopped with 0x%08X", static_cast<unsigned>(param1));
        events.FreeEventParams(code, param1, param2);
    }
}

// The console's line while the capture runs: seconds captured and the rate
// of changes, four times a second.
class CCaptureProgress
{
public:
    // The line goes to standard error, leaving standard output to the events or the summary.
    // m_line is declared before m_shown, whose value depends on it.
    CCaptureProgress(bool text, DWORD samplesPerSecond)
        : m_line(GetStdHandle(STD_ERROR_HANDLE))
        , m_shown(text && m_line.Enabled())
        , m_rate(samplesPerSecond)
    {
    }
    void Show(std::uint64_t done, const CVqxMarkSinkFilter& sink, ULONGLONG now)
    {
        // The first call passes this test because m_lastShown is still 0 and the tick count is far
        // above 250.
        if (!m_shown || now - m_lastShown < 250)
            return;
        const std::uint64_t changes = sink.Figures().changes;
        // A rate needs an earlier look, so the first line shows 0 changes/s. Later, 30 new changes
        // in 250 ms give 120 changes/s.
        if (m_lastShown != 0)
            m_changeRate =
                static_cast<double>(changes - m_lastChanges) * 1000.0 / static_cast<double>(now - m_lastShown);
        m_lastChanges = changes;
        m_lastShown = now;
        m_line.ShowText(Text::FormatString(L"vqxmark: %.1f s captured, %.0f changes/s",
                                           static_cast<double>(done) / m_rate, m_changeRate));
    }

private:
    CVqxProgressLine m_line;
    const bool m_shown;
    const DWORD m_rate;
    ULONGLONG m_lastShown = 0;
    std::uint64_t m_lastChanges = 0;
    double m_changeRate = 0;
};

// The time to the next look at the graph, the console and the duration: a
// twentieth of a second, and a hundredth once little is left to capture, so
// that the capture stops within a packet of its duration. Each look at the
// graph's events is a call into the system (a round trip to the server under
// Wine): a look every device period would cost as much as the capture's own.
DWORD NextLookMs(const CaptureSpan& span, std::uint64_t done, DWORD rate)
{
    constexpr DWORD kLookMs = 50;
    constexpr DWORD kLastLooksMs = 10;
    constexpr std::uint64_t kLastLooksWithinMs = 100;
    // Also keeps the unsigned subtraction below from wrapping once more values have arrived than
    // were wanted.
    if (span.wanted == 0 || done >= span.wanted)
        return kLookMs;
    // At 48000 Hz, 4,800 values left are 100 ms and give the short wait; 5,000 left are 104 ms and
    // still give the long one.
    return (span.wanted - done) * 1000 / rate > kLastLooksWithinMs ? kLookMs : kLastLooksMs;
}

// Until the duration is captured, Ctrl+C, a failure of the graph or the
// deadline; returns the failure's text (empty: none).
std::wstring WaitForEnd(LiveRun& run, const CaptureSpan& span, CCaptureProgress& progress)
{
    std::wstring failure;
    for (;;)
    {
        // Looked at first, so a graph failure wins over an interruption or a finished duration
        // seen in the same round.
        TakeEvents(*run.mediaEvents.Get(), failure);
        if (!failure.empty())
            return failure;
        const std::uint64_t done = run.sinkFilter->Figures().values;
        if (Interrupted())
        {
            run.report.interrupted = true;
            return failure;
        }
        // Tested before the deadline, so a capture that has all its values is not reported as a
        // failure however late it is.
        if (span.wanted != 0 && done >= span.wanted)
            return failure;
        const ULONGLONG now = GetTickCount64();
        if (span.wanted != 0 && now > span.deadline)
            return Text::FormatString(L"%s delivered %.2f s of the %.2f s asked for in %.1f s; the marks "
                                      L"of what it delivered are written",
                                      run.report.name, static_cast<double>(done) / run.pcm.nSamplesPerSec,
                                      run.options.duration, static_cast<double>(now - span.started) / 1000.0);
        progress.Show(done, *run.sinkFilter, now);
        Sleep(NextLookMs(span, done, run.pcm.nSamplesPerSec));
    }
}

// Runs the graph to its end and stops it; returns the failure's text.
std::wstring Stream(LiveRun& run)
{
    const double duration = run.options.duration;
    const DWORD rate = run.pcm.nSamplesPerSec;
    // Rounded to the nearest value: 0.5 s at 44100 Hz is 22,050. A duration of 0 gives 0, which
    // means no limit.
    const std::uint64_t wanted = duration > 0 ? static_cast<std::uint64_t>(std::llround(duration * rate)) : 0;
    // Taken before Run, so the time the device needs to start counts towards the deadline.
    const ULONGLONG started = GetTickCount64();
    const CaptureSpan span{wanted, started, started + static_cast<ULONGLONG>(duration * 1000) + 2000};
    VELO_THROW_IF_FAILED(run.control->Run());
    CCaptureProgress progress(TextSummary(run.options), rate);
    std::wstring failure = WaitForEnd(run, span, progress);
    // Stopped before GatherReport and CommitCapture, so that these read the figures and close the
    // outputs after the streaming.
    run.control->Stop();
    return failure;
}

// The seconds come from the values received, not from wall time: 441,000 values at 44100 Hz are 10
// s, however long the run took.
void GatherReport(LiveRun& run)
{
    VELO_THROW_IF_FAILED(run.capture->GetStatus(&run.report.status));
    run.report.figures = run.sinkFilter->Figures();
    run.report.seconds = static_cast<double>(run.report.figures.values) / run.pcm.nSamplesPerSec;
    run.report.latency = run.latencyTap->Latency();
}

// The marks closed in place, the events and the plot put in place.
void CommitCapture(LiveRun& run)
{
    // The marks come first; if closing them raises, the events and the plot are left uncommitted.
    run.marks->Finish(run.report.figures);
    // A failed write of the events surfaces here, before their file is committed.
    if (run.events && !run.events->Flush())
        VELO_THROW_ARGS(L"cannot write the events: %1", run.events->FailureText());
    if (run.eventsFile)
        run.eventsFile->Commit();
    if (run.plot)
    {
        const std::string svg = run.plot->Render(L"capture from " + run.report.name);
        // OpenOutputs creates plotFile together with plot, so it is there whenever plot is.
        if (!run.plotFile->Append({reinterpret_cast<const BYTE*>(svg.data()), svg.size()}))
            VELO_THROW_ARGS(L"cannot write the plot %1", run.options.plot);
        run.plotFile->Commit();
    }
}

// Says how the capture went; returns the exit code.
int Conclude(const LiveRun& run, const std::wstring& failure)
{
    const LiveOptions& options = run.options;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool text = TextSummary(options);
    // A failure goes to standard error and gives exit code 1 even though the outputs were
    // committed. With --json no JSON is written in this case.
    if (!failure.empty())
    {
        WriteText(err, L"vqxmark: " + failure + L"\n");
        if (text)
            WriteText(out, FormatCaptureSummary(run.report, options));
        return kExitFailed;
    }
    // Reached only after CommitCapture, when the outputs are complete.
    if (run.report.interrupted)
        InterruptedRunCleanedUp();
    if (options.json)
        return WriteText(out, FormatCaptureJson(run.report, options)) ? kExitOk : kExitFailed;
    // With the events on standard output the summary moves to standard error, so the two do not
    // mix.
    if (text)
        WriteText(options.events == L"-" ? err : out, FormatCaptureSummary(run.report, options));
    return kExitOk;
}

int Capture(const LiveOptions& options)
{
    // Declared before run, so the graph and its filters are released before COM is closed.
    ComApartment apartment;
    LiveRun run(options);
    OpenDevice(run);
    AskForPcm(run);
    OpenOutputs(run);
    CreateFilters(run);
    AddFilters(run);
    HookGrabbers(run);
    ConnectChain(run);
    const std::wstring failure = Stream(run);
    GatherReport(run);
    // Done even when Stream returned a failure, so that what was captured up to then is kept.
    CommitCapture(run);
    return Conclude(run, failure);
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
        // By now the command's locals are destroyed, so a graph that had its teardown is already
        // stopped and emptied when the message appears.
        WriteText(GetStdHandle(STD_ERROR_HANDLE), L"vqxmark: " + e.GetDescription(false) + L"\n");
        return kExitFailed;
    }
}
} // namespace Velotra::Mark
