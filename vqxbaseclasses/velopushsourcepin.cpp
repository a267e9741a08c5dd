/*
 * Runs a worker thread that keeps taking samples from the derived pin and sending them downstream.
 * Active starts it after the base's Active, and StopPush ends it. Push repeats PushOne until a
 * step ends the push or m_stop is set, then reports the reason through PushEnded.
 */
#include "velopushsourcepin.h"

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CVeloPushSourcePin::CVeloPushSourcePin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                       LPCWSTR pinName, BOOL useOutputQueue)
    : CVeloOutputPin(objectName, filter, lock, phr, pinName, useOutputQueue)
{
}

CVeloPushSourcePin::~CVeloPushSourcePin()
{
    StopPush();
}

HRESULT CVeloPushSourcePin::Active()
{
    HRESULT hr = CVeloOutputPin::Active();
    if (FAILED(hr) || !IsConnected())
        return hr;
    StopPush();
    hr = StartingPush();
    if (FAILED(hr))
        return hr;
    // Cleared only after StopPush has waited for the old thread, and before the new one starts,
    // which could otherwise see the last stop and end at once.
    m_stop = false;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_threadId);
    return m_thread != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT CVeloPushSourcePin::Inactive()
{
    // The thread is gone before the base ends the queue, so no Deliver from it can meet a queue
    // being stopped.
    StopPush();
    return CVeloOutputPin::Inactive();
}

void CVeloPushSourcePin::StopPush()
{
    if (m_thread == nullptr)
        return;
    m_stop = true;
    // Decommitting releases a push blocked in GetBuffer.
    if (m_pAllocator != nullptr)
        m_pAllocator->Decommit();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

bool CVeloPushSourcePin::SampleDone(HRESULT hr, PushStep)
{
    // S_FALSE from Deliver, with which downstream refuses further samples, ends the push as well.
    return hr == S_OK;
}

void CVeloPushSourcePin::PushEnded(PushEnd end)
{
    if (end == PushEnd::Complete)
        DeliverEndOfStream();
}

DWORD WINAPI CVeloPushSourcePin::ThreadProc(void* self)
{
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CVeloPushSourcePin*>(self)->Push();
    if (SUCCEEDED(hrCom))
        CoUninitialize();
    return 0;
}

void CVeloPushSourcePin::Push()
{
    PushEnd end = PushEnd::Stopped;
    while (!Stopping() && PushOne(&end))
        end = PushEnd::Stopped;
    // A stream that ends while the pin stops is stopped, not complete.
    if (end == PushEnd::Complete && Stopping())
        end = PushEnd::Stopped;
    PushEnded(end);
}

bool CVeloPushSourcePin::PushOne(PushEnd* end)
{
    // An override of SampleDone may answer true to a failure: *end is left alone, the sample is
    // given up and Push tries the next one.
    auto done = [&](HRESULT hr, PushStep step) {
        if (SampleDone(hr, step))
            return true;
        *end = PushEnd::Failed;
        return false;
    };
    HRESULT hr = BeforeSample();
    if (hr == S_FALSE)
    {
        *end = PushEnd::Complete;
        return false;
    }
    if (FAILED(hr))
        return done(hr, PushStep::Fill);
    ComPtr<IMediaSample> sample;
    hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return done(hr, PushStep::Buffer);
    hr = FillSample(sample.Get());
    if (hr == S_FALSE)
    {
        *end = PushEnd::Complete;
        return false;
    }
    if (FAILED(hr))
        return done(hr, PushStep::Fill);
    return done(Deliver(sample.Get()), PushStep::Deliver);
}
