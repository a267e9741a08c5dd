#pragma once
// An input pin that takes samples through IMemInputPin: allocator, receive
// checks with the properties of the sample being received, flushing.

#include <windows.h>
#include <strmif.h>

#include "basepin.h"

// Locks: the pin lock (the filter lock) guards the allocator (GetAllocator,
//   NotifyAllocator, BreakConnect) and the flushing marks (BeginFlush,
//   EndFlush). Receive, ReceiveMultiple, ReceiveCanBlock and CheckStreaming
//   take no lock: the derived filter serialises samples with its own
//   streaming lock, which it takes after the filter lock, never the reverse.
// Required (from CBasePin): CheckMediaType. A pin that processes samples
//   overrides Receive: takes its streaming lock, calls CBaseInputPin::Receive
//   and processes the sample only on S_OK (upstream's streaming thread).
// Optional: Receive (default: checks only), EndOfStream (default S_OK; also
//   called by Receive, on the streaming thread, when it refuses a sample's
//   new type), BeginFlush/EndFlush (default: the marks only; a derived pin
//   passes the flush downstream; upstream calls them on the thread that
//   flushes, usually the application's), GetAllocatorRequirements (default
//   E_NOTIMPL), CheckStreaming (default below), Notify (default: S_OK and
//   the message goes no further; PassNotify forwards it).
// Receive: CheckStreaming (anything but S_OK is returned as is), then the
//   sample's properties into m_SampleProps (IMediaSample2, else the
//   getters). A sample that announces a type CheckMediaType refuses (or no
//   type) is refused by RefuseSampleType (EC_ERRORABORT to the graph, then
//   EndOfStream, the stream marked failed, VFW_E_INVALIDMEDIATYPE); the kit
//   does not call SetMediaType then.
// Connection: BreakConnect decommits and releases the allocator (a failing
//   Decommit fails the disconnection and keeps it). The allocator is the one
//   the upstream output pin names in NotifyAllocator, or the platform memory
//   allocator that GetAllocator creates on first demand.
// State: Inactive (filter lock, from the filter's Stop) clears the error and
//   flushing marks and decommits the allocator.
class CBaseInputPin
    : public CBasePin
    , public IMemInputPin
{
public:
    CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN

    // IMemInputPin, then the pin's own set.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // The pin's allocator; a platform memory allocator is created on first demand.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Checks streaming, records the sample's properties and refuses an
    // in-stream type change that CheckMediaType rejects. Derived pins call it
    // first and process the sample on S_OK.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override;
    // Receives in order up to the first result other than S_OK.
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    // S_OK when any connected output pin's peer can block (or the filter has no output pin).
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    // IQualityControl: the message is taken (S_OK) and goes no further; a
    // derived pin that acts on quality passes it on with PassNotify.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* pSender, Quality q) override;

    // IPin: flushing marks only; a derived pin passes the flush on.
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // Decommits and releases the allocator.
    HRESULT BreakConnect() override;
    // Clears the marks and decommits the allocator; S_OK when the pin never got one.
    HRESULT Inactive() override;

    // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR
    // after a stream error, else S_OK.
    virtual HRESULT CheckStreaming();

    // The one refusal of a type a sample carries, whoever refuses it (this
    // pin's CheckMediaType, or a filter that cannot carry it through): the
    // graph hears EC_ERRORABORT with VFW_E_TYPE_NOT_ACCEPTED before the end
    // of stream completes the renderers, later samples are refused (the
    // run-time error mark), and the sender gets VFW_E_INVALIDMEDIATYPE.
    // Streaming thread, under the derived filter's streaming lock.
    HRESULT RefuseSampleType();

protected:
    // Marks the stream failed so that CheckStreaming refuses what follows;
    // default: m_bRunTimeError. A pin that keeps its own failed-stream state
    // marks that instead.
    virtual void MarkStreamFailed();

public:
    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }

    // Passes a quality message to the quality sink, else to the connected pin.
    HRESULT PassNotify(Quality& q);

protected:
    // Pin lock for changes; read without it while streaming.
    Microsoft::WRL::ComPtr<IMemAllocator> m_pAllocator;
    BYTE m_bReadOnly = FALSE; // pin lock (NotifyAllocator)
    // Written under the pin lock (BeginFlush, EndFlush) and by Inactive (filter lock);
    // CheckStreaming reads it without a lock.
    BYTE m_bFlushing = FALSE;
    // The properties of the sample being received (streaming thread, under
    // the derived filter's streaming lock); pMediaType and pbBuffer stay
    // valid while that sample is held.
    AM_SAMPLE2_PROPERTIES m_SampleProps{};

private:
    // The media type copied from a sample without IMediaSample2, kept for m_SampleProps.
    UniqueMediaType m_receivedType;
};
