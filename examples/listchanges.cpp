// listchanges: runs a WAV file through Velotra ChangeDetection in the
// platform's filter graph manager and prints where its values change.
//
//   listchanges FILE.wav
//
// The graph, every pin connected by hand (both Velotra filters have the merit
// "do not use", so Intelligent Connect never picks them):
//
//   File Source (Async.) -> WAVE Parser -> Velotra Signal Adapter
//       -> Velotra ChangeDetection -> Sample Grabber -> Null Renderer
//
// The WAVE Parser keeps its own output type, so the change detection cannot
// sit right behind it; the adapter between them passes the samples on
// unchanged. The graph runs without a reference clock, as fast as the file
// can be read. Needs VqxComponents.dll and VqxChangeDetection.dll registered
// (install.cmd). Exit codes: 0 marked, 1 a step failed (named on stderr), 2
// wrong command line.

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <clocale>
#include <cstdio>
#include <iterator>
#include <vector>

#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

// The Sample Grabber's two interfaces as documented (current SDKs no longer
// ship qedit.h, which declared them). A foreign object implements them, so
// they are declared at namespace scope, never in an anonymous namespace:
// there GCC takes the program's own classes for every implementation and, in
// an optimised build, turns a call on the grabber into a call of a pure
// virtual function.
namespace listchanges
{

struct SampleGrabberCB : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) = 0;
};

struct SampleGrabber : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetOneShot(BOOL oneShot) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL bufferThem) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentBuffer(long* size, long* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample** sample) = 0;
    // which: 0 calls SampleCB, 1 calls BufferCB.
    virtual HRESULT STDMETHODCALLTYPE SetCallback(SampleGrabberCB* callback, long which) = 0;
};

} // namespace listchanges

namespace
{

using listchanges::SampleGrabber;
using listchanges::SampleGrabberCB;

// Stock filters whose class ids the SDK headers do not all declare.
constexpr GUID kClsidWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
constexpr GUID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr GUID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr GUID kIidSampleGrabber = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
constexpr GUID kIidSampleGrabberCB = {0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};

// Collects the index of every value marked VQX_MARK_CHANGED. The grabber
// calls it on the streaming thread, one buffer after the other; main reads
// the result only after the graph has stopped.
class ChangeCollector : public SampleGrabberCB
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == kIidSampleGrabberCB)
        {
            *ppv = static_cast<SampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on main's stack, longer than the graph that calls it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* marks, long length) override
    {
        for (long i = 0; i < length; ++i)
        {
            if (marks[i] == VQX_MARK_CHANGED)
                changes.push_back(values + i);
            else if (marks[i] != VQX_MARK_UNCHANGED)
                ++unexpected;
        }
        values += length > 0 ? length : 0;
        return S_OK;
    }

    std::vector<unsigned long long> changes;
    unsigned long long values = 0;
    unsigned long long unexpected = 0; // bytes that are no mark at all
};

bool Failed(HRESULT hr, const char* step)
{
    if (SUCCEEDED(hr))
        return false;
    std::fprintf(stderr, "listchanges: %s failed: 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return true;
}

// The first pin of a filter in one direction.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    if (SUCCEEDED(filter->EnumPins(&pins)))
    {
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
        {
            PIN_DIRECTION direction;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
                return pin;
        }
    }
    return nullptr;
}

// Values per second and bits per value on a connected pin (a WAVEFORMATEX
// block in the audio family), or zeros.
void ReadFormat(IPin* pin, unsigned long* rate, unsigned* bits)
{
    *rate = 0;
    *bits = 0;
    AM_MEDIA_TYPE type{};
    if (FAILED(pin->ConnectionMediaType(&type)))
        return;
    if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat != nullptr && type.cbFormat >= sizeof(PCMWAVEFORMAT))
    {
        const WAVEFORMATEX* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        *rate = format->nSamplesPerSec;
        *bits = format->wBitsPerSample;
    }
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr)
        type.pUnk->Release();
}

int Run(const wchar_t* path)
{
    ComPtr<IGraphBuilder> graph;
    if (Failed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.GetAddressOf())),
               "creating the filter graph manager"))
        return 1;
    // No reference clock: the Null Renderer takes the samples as they come,
    // instead of at the recording's pace.
    ComPtr<IMediaFilter> timing;
    if (Failed(graph.As(&timing), "IMediaFilter") || Failed(timing->SetSyncSource(nullptr), "SetSyncSource(NULL)"))
        return 1;

    struct Stage
    {
        const GUID* clsid;
        const wchar_t* name;
        ComPtr<IBaseFilter> filter;
    } stages[] = {
        {&CLSID_AsyncReader, L"File Source (Async.)", nullptr},
        {&kClsidWaveParser, L"WAVE Parser", nullptr},
        {&CLSID_VqxSignalAdapter, L"Velotra Signal Adapter", nullptr},
        {&CLSID_VqxChangeDetection, L"Velotra ChangeDetection", nullptr},
        {&kClsidSampleGrabber, L"Sample Grabber", nullptr},
        {&kClsidNullRenderer, L"Null Renderer", nullptr},
    };
    for (Stage& stage : stages)
    {
        HRESULT hr = CoCreateInstance(*stage.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(stage.filter.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = graph->AddFilter(stage.filter.Get(), stage.name);
        if (FAILED(hr))
        {
            std::fprintf(stderr, "listchanges: adding %ls failed: 0x%08lX%s\n", stage.name,
                         static_cast<unsigned long>(hr),
                         hr == REGDB_E_CLASSNOTREG ? " (not registered: run install.cmd)" : "");
            return 1;
        }
    }
    IBaseFilter* const source = stages[0].filter.Get();
    IBaseFilter* const marker = stages[3].filter.Get();
    IBaseFilter* const grabberFilter = stages[4].filter.Get();

    ComPtr<IFileSourceFilter> file;
    if (Failed(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf())),
               "IFileSourceFilter") ||
        Failed(file->Load(path, nullptr), "opening the file"))
        return 1;
    ComPtr<SampleGrabber> grabber;
    if (Failed(grabberFilter->QueryInterface(kIidSampleGrabber, reinterpret_cast<void**>(grabber.GetAddressOf())),
               "ISampleGrabber"))
        return 1;
    ChangeCollector collector;
    if (Failed(grabber->SetCallback(&collector, 1), "ISampleGrabber::SetCallback"))
        return 1;

    // Upstream first: the parser makes its output pin once its input is
    // connected, and connecting the change detection's output reconnects the
    // adapter's output to the marks' rate.
    int status = 0;
    for (size_t i = 0; i + 1 < std::size(stages) && status == 0; ++i)
    {
        const ComPtr<IPin> out = PinOf(stages[i].filter.Get(), PINDIR_OUTPUT);
        const ComPtr<IPin> in = PinOf(stages[i + 1].filter.Get(), PINDIR_INPUT);
        const HRESULT hr = out && in ? graph->ConnectDirect(out.Get(), in.Get(), nullptr) : E_UNEXPECTED;
        if (FAILED(hr))
        {
            std::fprintf(stderr, "listchanges: connecting %ls to %ls failed: 0x%08lX\n", stages[i].name,
                         stages[i + 1].name, static_cast<unsigned long>(hr));
            status = 1;
        }
    }

    unsigned long rate = 0;
    unsigned bits = 0;
    if (status == 0)
    {
        ReadFormat(PinOf(marker, PINDIR_INPUT).Get(), &rate, &bits);
        std::printf("%ls: %u-bit values, %lu per second\n", path, bits, rate);

        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        LONG code = 0;
        // IID_IMediaEvent by name: mingw-w64 gives IMediaEvent no __uuidof.
        if (Failed(graph.As(&control), "IMediaControl") ||
            Failed(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())),
                   "IMediaEvent") ||
            Failed(control->Run(), "running the graph") ||
            Failed(events->WaitForCompletion(60000, &code), "waiting for the end of the stream"))
            status = 1;
        else if (code != EC_COMPLETE)
        {
            std::fprintf(stderr, "listchanges: the graph ended with event 0x%lX\n", static_cast<unsigned long>(code));
            status = 1;
        }
        if (control)
            control->Stop();
    }
    // The graph holds the callback and every filter: let go of both before
    // the collector and the graph go.
    grabber->SetCallback(nullptr, 1);
    for (Stage& stage : stages)
        graph->RemoveFilter(stage.filter.Get());
    if (status != 0)
        return status;

    if (collector.unexpected != 0)
    {
        std::fprintf(stderr, "listchanges: %llu bytes were neither %d nor %d\n", collector.unexpected, VQX_MARK_CHANGED,
                     VQX_MARK_UNCHANGED);
        return 1;
    }
    for (unsigned long long index : collector.changes)
        std::printf("change at value %llu (%.6f s)\n", index, rate != 0 ? double(index) / rate : 0.0);
    std::printf("%llu values, %zu changes\n", collector.values, collector.changes.size());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: listchanges FILE.wav\n");
        return 2;
    }
    // The file name prints in the console's code page; numbers keep their "C" form.
    std::setlocale(LC_CTYPE, "");
    if (Failed(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx"))
        return 1;
    const int status = Run(argv[1]);
    CoUninitialize();
    return status;
}
