#pragma once
// An input pin that takes samples through IMemInputPin: allocator, receive
// checks with the properties of the sample being received, flushing.

#include <windows.h>
#include <strmif.h>

#include "basepin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin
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
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                                              long* nSamplesProcessed) override;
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

    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }

    // Passes a quality message to the quality sink, else to the connected pin.
    HRESULT PassNotify(Quality& q);

protected:
    IMemAllocator* m_pAllocator = nullptr;
    BYTE m_bReadOnly = FALSE;
    BYTE m_bFlushing = FALSE;
    // The properties of the sample being received; pMediaType and pbBuffer
    // stay valid while that sample is held.
    AM_SAMPLE2_PROPERTIES m_SampleProps{};

private:
    // The media type copied from a sample without IMediaSample2, kept for m_SampleProps.
    AM_MEDIA_TYPE* m_pReceivedType = nullptr;
};
