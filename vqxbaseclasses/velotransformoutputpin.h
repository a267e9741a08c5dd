#pragma once
// The transform filter's output pin: hands connection steps to its filter,
// proposes the filter's output types, and answers position and seeking
// queries through the platform's seeking pass-through to the input side.

#include "velooutputpin.h"

class CVeloTransformFilter;

// Every step hands on to the filter (velotransformfilter.h); all overrides
// below are optional for a pin derived from it.
// Locks: the connection steps run under the filter lock the kit holds;
//   GetMediaType takes it itself (an enumerator may call it without). The
//   stream-type lock (m_csStreamType) is a leaf that guards m_mt between
//   ChangeStreamType (streaming thread, streaming lock held) and the readers
//   on other threads: ConnectionMediaType (filter lock first, then this one)
//   and CopyStreamType (the input pin's CheckMediaType, also from a
//   neighbour's QueryAccept with no lock); nothing is taken while it is held.
// What each override does:
//   CheckMediaType: CheckOutputType, then CheckTransform against the
//     connected input's type; failures refuse (S_FALSE).
//   SetMediaType: the type (the plain pin's), then the filter's
//     SetMediaType(output); results ignored, S_OK.
//   ChangeStreamType: [stream-type lock] the type, then the filter's
//     SetMediaType(output), under the caller's streaming lock.
//   CheckConnect: E_UNEXPECTED while the input is unconnected; the filter's
//     CheckConnect(output), then the plain pin's.
//   BreakConnect: the filter's BreakConnect(output), result ignored, then the
//     plain pin's. CompleteConnect: the plain pin's first (allocator with
//     DecideBufferSize, notification, propagation), then the filter's.
//   GetMediaType: [filter lock] the filter's GetMediaType while the input is
//     connected, else VFW_S_NO_MORE_ITEMS. DecideBufferSize: the filter's.
//   Connect: E_FAIL while the input is unconnected, then the plain pin's.
//   Notify (quality, no lock): the filter's AlterQuality; on S_FALSE upstream
//     to the input's quality sink, else the input's peer.
//   NonDelegatingQueryInterface: IMediaPosition and IMediaSeeking from a
//     seeking pass-through over the input pin, created on the first query
//     (no lock: of two racing creations the first is kept).
class CVeloTransformOutputPin : public CVeloOutputPin
{
public:
    CVeloTransformOutputPin(LPCWSTR objectName, CVeloTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);
    ~CVeloTransformOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProps) override;

    // Streaming thread: makes mt the connection type, as a sample's type
    // change gives the output a new type. E_OUTOFMEMORY leaves the type.
    HRESULT ChangeStreamType(const CMediaType& mt);

    // Streaming thread (streaming lock), while active: makes the pin's
    // buffers hold size bytes (as far as the filter's bound allows), so that
    // the output of a sample larger than its allocator said fits one buffer.
    // The allocator lock guards growth: only an allocator that resizes while
    // committed (IVqxResizableAllocator) grows, in one step apart from any
    // Decommit, so a downstream pin that stops meanwhile is never undone.
    // S_OK: grown. S_FALSE: the buffers are as they were (no such allocator,
    // the bound, a buffer held downstream, no memory, or a short grant set
    // back). VFW_E_NOT_COMMITTED: someone decommitted the allocator (a stop).
    // Another failure: a short grant could not be set back; the buffers are
    // not what the connection chose.
    HRESULT GrowBuffers(LONG size);

    // Any thread: a copy of the connection type, which a sample's type change
    // may be replacing meanwhile ([stream-type lock]). E_OUTOFMEMORY.
    HRESULT CopyStreamType(CMediaType& copy);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

protected:
    CVeloTransformFilter* const m_pTransformFilter;
    IUnknown* m_pPosition = nullptr; // set once, by compare-and-swap
    // Guards m_mt against ChangeStreamType, which runs under the streaming
    // lock and so cannot take the filter lock. A leaf: nothing is taken inside.
    CCritSec m_csStreamType;

private:
    HRESULT CreatePosition();
    // The grant holds at least the wanted count, size and alignment.
    static bool Covers(const ALLOCATOR_PROPERTIES& actual, const ALLOCATOR_PROPERTIES& wanted);
};
