#pragma once
// "Velotra Signal Adapter": puts the change detection behind sources it
// cannot take as they are. It passes one channel of an interleaved input on
// (IVqxSignalAdapter, persisted with IPersistStream, default channel 1) and
// maps its values one-to-one to values the change detection takes
// (signaladaptation.h: unsigned 8-bit, 24- and 32-bit PCM, 32-bit float,
// mu-law and A-law), so the marks are those of the original values. Every
// sample's times, flags, stream id, property block and scales pass on; a
// type a sample carries passes on mapped. Its output offers the mapped type
// and takes it at any average bytes per second, the one field the change
// detection asks its upstream pin to change. Formats it cannot map are
// refused at connection with a COM error object that names the format.
//
// Each sample's values go into an output buffer of the framework's transform
// path, sized from the input allocator by the blocks (GetBlockSizes): one
// frame of the input gives one value of the output. A sample larger than the
// buffers goes out in pieces of whole frames; a stray part of a frame at a
// sample's end is dropped, so downstream never sees a cut value.
//
// Persisted layout: the version stamp ("%011d ", 24 bytes); version 0 (the
// first layout) holds nothing more and loads as channel 1; version 1 adds the
// channel as a second "%011d " number (48 bytes in all).

#include <atomic>

#include <windows.h>

#include "signalmapping.h"
#include "velotransformfilter.h"
#include "vqxinterfaces.h"

class CVqxSignalAdapter
    : public CVeloTransformFilter
    , public IVqxSignalAdapter
{
public:
    // The factory template's creation function: the object with no reference
    // taken, or null when out of memory. phr is not written.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CVqxSignalAdapter(LPUNKNOWN pUnk);
    ~CVqxSignalAdapter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IVqxSignalAdapter (vqxinterfaces.h). SetChannel takes the filter lock.
    STDMETHODIMP GetChannel(ULONG* pChannel) override;
    STDMETHODIMP SetChannel(ULONG channel) override;

    // Hands the upstream description on to the output as it is.
    HRESULT OnPinDescriptionChanged(CBasePin* pin) override;

    // S_OK for a type the adapter maps with its channel; S_FALSE otherwise,
    // with the refusal published as the thread's COM error object.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    // S_OK for the mapped input type with any average bytes per second;
    // S_FALSE for anything else, and while the input is unconnected.
    HRESULT CheckOutputType(const CMediaType* mtOut) override;
    // Position 0: the mapped input type.
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
    // The input's mapping, for Transform and the sizes.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    // One frame of the input in, one mapped value out.
    BlockSizes GetBlockSizes() override;
    // A type change a sample carries passes on mapped: the framework asks
    // downstream first and puts it on the first output sample.
    HRESULT GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut) override;
    // An input (re)connected with values the output's type no longer
    // describes asks the output to reconnect with the mapped input type.
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;

protected:
    // CPersistStream: the layout above.
    DWORD GetSoftwareVersion() override;
    HRESULT WriteToStream(IStream* pStream) override;
    HRESULT ReadFromStream(IStream* pStream) override;
    int SizeMax() override;

private:
    // Sets the channel under the filter lock; changed: whether it differs now.
    HRESULT ApplyChannel(ULONG channel, bool& changed);

    // Read without a lock by the type checks; written under the filter lock.
    std::atomic<ULONG> m_channel{1};
    // Filter lock while connecting or setting the channel (stopped);
    // streaming lock when a sample carries a type change.
    Velotra::SignalMapping::Layout m_layout;
};
