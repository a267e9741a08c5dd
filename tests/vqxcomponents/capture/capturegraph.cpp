/*
 * Assembles a four-filter DirectShow graph, drives it and gathers what it reports. Build must
 * succeed before Run or Stop, which use the control interface without a null check. Events, Marks
 * and Status tolerate a graph that was never built, and the destructor copes with a partly built
 * one. Events drains the graph's queue into a list that the object keeps, while Marks reads the
 * samples held by the test sink.
 */
#include "capturegraph.h"

#include <vector>

#include "adopt.h"
#include "testwait.h"

using Microsoft::WRL::ComPtr;

CCaptureGraph::CCaptureGraph(ComPtr<IBaseFilter> rendererFilter, TestSinkOptions sinkOptions)
    : renderer(std::move(rendererFilter))
    , m_sinkOptions(std::move(sinkOptions))
{
}

CCaptureGraph::~CCaptureGraph()
{
    if (control)
        control->Stop();
    // Called for its side effect: events still queued are taken out and their parameters freed
    // while the graph exists.
    Events();
    if (graph)
    {
        // Pointers stay null for filters that a failed Build never created.
        for (IBaseFilter* filter : {capture.Get(), adapter.Get(), detection.Get(), renderer.Get()})
            if (filter != nullptr)
                graph->RemoveFilter(filter);
    }
}

HRESULT CCaptureGraph::Build(const AM_MEDIA_TYPE* format, bool deviceClock)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (FAILED(hr))
        return hr;
    graph.As(&control);
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events.GetAddressOf()));
    // The || chain stops at the first failure, so hr holds that call's code when it is returned.
    if (FAILED(hr = CoCreateInstance(CLSID_VqxAudioCapture, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&capture))) ||
        FAILED(hr = capture.As(&device)) ||
        FAILED(hr = CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&adapter))) ||
        FAILED(hr =
                   CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&detection))))
        return hr;
    if (!renderer)
    {
        // The raw pointer owns nothing; it stays valid because renderer holds the reference.
        sink = new CTestSinkFilter(m_sinkOptions);
        renderer = Velotra::Adopt<IBaseFilter>(sink); // the creator's reference
    }
    if (FAILED(hr = graph->AddFilter(capture.Get(), L"Capture")) ||
        FAILED(hr = graph->AddFilter(adapter.Get(), L"Adapter")) ||
        FAILED(hr = graph->AddFilter(detection.Get(), L"ChangeDetection")) ||
        FAILED(hr = graph->AddFilter(renderer.Get(), L"Renderer")))
        return hr;
    // ConnectDirect inserts no intermediate filters, so the chain stays exactly as listed. The
    // null types leave the two later connections to the pins' own negotiation.
    if (FAILED(hr = graph->ConnectDirect(PinOf(capture.Get(), PINDIR_OUTPUT).Get(),
                                         PinOf(adapter.Get(), PINDIR_INPUT).Get(), format)) ||
        FAILED(hr = graph->ConnectDirect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(),
                                         PinOf(detection.Get(), PINDIR_INPUT).Get(), nullptr)) ||
        FAILED(hr = graph->ConnectDirect(PinOf(detection.Get(), PINDIR_OUTPUT).Get(),
                                         PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr)))
        return hr;
    ComPtr<IMediaFilter> mediaFilter;
    graph.As(&mediaFilter);
    ComPtr<IReferenceClock> clock;
    // Without deviceClock the pointer stays null, and SetSyncSource then leaves the graph with no
    // reference clock.
    if (deviceClock && FAILED(hr = capture.As(&clock)))
        return hr;
    return mediaFilter->SetSyncSource(clock.Get());
}

HRESULT CCaptureGraph::Run()
{
    HRESULT hr = control->Run();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Stopped;
    hr = control->GetState(kTestWaitMs, &state);
    // This is a success code, so FAILED would let an unfinished transition through.
    if (hr == VFW_S_STATE_INTERMEDIATE)
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT); // not Running within the tests' bound
    return FAILED(hr) ? hr : state == State_Running ? S_OK : E_FAIL;
}

HRESULT CCaptureGraph::Stop()
{
    return control->Stop();
}

std::vector<CaptureEvent> CCaptureGraph::Events()
{
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // The zero timeout takes only what is already queued and never waits.
    while (events && events->GetEvent(&code, &param1, &param2, 0) == S_OK)
    {
        CaptureEvent event{code, param1, {}};
        // The second parameter is a string only for this event, and it must be copied before
        // FreeEventParams releases it.
        if (code == EC_ERRORABORTEX && param2 != 0)
            event.text = reinterpret_cast<BSTR>(param2);
        events->FreeEventParams(code, param1, param2);
        m_events.push_back(event);
    }
    // The list is cumulative: a later call returns earlier events again.
    return m_events;
}

std::vector<uint8_t> CCaptureGraph::Marks() const
{
    std::vector<uint8_t> marks;
    // With a caller's own renderer there is no sink, so the result is empty.
    if (sink != nullptr)
        for (const ReceivedSample& sample : sink->Samples())
            marks.insert(marks.end(), sample.data.begin(), sample.data.end());
    return marks;
}

VQXCAPTURESTATUS CCaptureGraph::Status() const
{
    // Stays zeroed when there is no device to ask.
    VQXCAPTURESTATUS status{};
    if (device)
        device->GetStatus(&status);
    return status;
}
