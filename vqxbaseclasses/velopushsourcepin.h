#pragma once
// A source's output pin that pushes samples from a worker thread of its own:
// the thread starts in Active and ends in Inactive (and at destruction). The
// pin obtains each buffer, delivers it and ends the stream; the derived pin
// fills the samples.
//
// Locks: none of its own. Active and Inactive run under the filter lock (the
//   filter's Pause and Stop) and Inactive waits there for the push thread, so
//   no step of the push thread may take the filter lock. The push thread
//   holds no lock while it calls the steps, GetDeliveryBuffer and Deliver.
// Required: FillSample; CheckMediaType and DecideBufferSize (CVeloOutputPin).
// Optional, with the default:
//   StartingPush: S_OK, nothing done.
//   BeforeSample: S_OK, on to the next sample.
//   SampleDone: push on while the sample's result is S_OK.
//   PushEnded: DeliverEndOfStream when the stream is complete.
// Runs under (thread):
//   StartingPush: filter lock, application thread (Active), after the last
//     push thread has ended and before the new one starts.
//   BeforeSample, FillSample, SampleDone, PushEnded: no lock, the push thread
//     (in the multithreaded apartment).
// The push thread, per sample: BeforeSample; GetDeliveryBuffer (no times, no
//   flags); FillSample; Deliver; SampleDone with the result of the step that
//   ended the sample. It ends when BeforeSample or FillSample answer S_FALSE
//   (the stream is complete), when SampleDone answers false (failed), or when
//   the pin stops (stopped); PushEnded is its last step.
// Stopping (Inactive, destructor): the stop mark is set, the allocator is
//   decommitted so that a push waiting in GetBuffer returns, and the thread
//   is waited for; a step that works long checks Stopping().

#include <atomic>

#include "velooutputpin.h"

class CVeloPushSourcePin : public CVeloOutputPin
{
public:
    // The step that ended a sample, for SampleDone.
    enum class PushStep
    {
        Buffer,
        Fill,
        Deliver
    };
    // How the push ended, for PushEnded.
    enum class PushEnd
    {
        Complete,
        Failed,
        Stopped
    };

    CVeloPushSourcePin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                       BOOL useOutputQueue);
    // A derived pin's destructor calls StopPush itself when its steps use
    // what it owns; this one stops a thread still running.
    ~CVeloPushSourcePin() override;

    // CVeloOutputPin's Active, then the push thread started (when connected).
    HRESULT Active() override;
    // The push thread ended, then CVeloOutputPin's Inactive.
    HRESULT Inactive() override;

    // The id of the last push thread started (0 before the first).
    DWORD PushThreadId() const { return m_threadId; }

protected:
    // Required. Fills sample (a buffer of the pin's allocator) for delivery:
    // S_OK delivers it; S_FALSE: the stream is complete, the sample is
    // dropped; a failure ends the push (SampleDone gets it).
    virtual HRESULT FillSample(IMediaSample* sample) = 0;
    // Optional. Before each sample's buffer is asked for: S_OK goes on,
    // S_FALSE: the stream is complete; a failure ends the push (SampleDone
    // gets it as the Fill step's).
    virtual HRESULT BeforeSample() { return S_OK; }
    // Optional. The result of one sample: of the step named, or Deliver's.
    // Answers whether to push on.
    virtual bool SampleDone(HRESULT hr, PushStep step);
    // Optional. The push thread's last step.
    virtual void PushEnded(PushEnd end);
    // Optional. Prepares a push; a failure fails Active, no thread starts.
    virtual HRESULT StartingPush() { return S_OK; }

    // True once the pin is stopping: the push ends at the next step.
    bool Stopping() const { return m_stop.load(std::memory_order_relaxed); }
    // Ends the push thread, if one runs. Filter lock or destruction.
    void StopPush();

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Push();
    // One sample: false when the push ends, with the reason in *end.
    bool PushOne(PushEnd* end);

    HANDLE m_thread = nullptr; // filter lock: started in Active, ended in Inactive
    DWORD m_threadId = 0;      // filter lock
    std::atomic<bool> m_stop{false};
};
