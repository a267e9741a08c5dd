#pragma once
// "Velotra Signal Adapter": passes every sample through unchanged (its data
// in whole blocks, times, flags, stream ids, type changes, property block and scales), so that
// a source which holds on to its own output type can feed the change
// detection. Its input takes what the change detection's input takes; its
// output offers the input's type and takes any type that differs from it only
// in the average bytes per second, the one field the change detection asks
// its upstream pin to change.
//
// Pass-through by copy: each sample is copied into an output buffer of the
// framework's transform path, sized from the input allocator (one output byte
// per input byte). A sample larger than the buffers goes out in pieces of
// whole blocks (the input type's block alignment); a stray part of a block
// at a sample's end is dropped, so downstream never sees a cut value.

#include <windows.h>

#include "velotransformfilter.h"

class CVqxSignalAdapter : public CVeloTransformFilter
{
public:
    // The factory template's creation function: the object with no reference
    // taken, or null when out of memory. phr is not written.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CVqxSignalAdapter(LPUNKNOWN pUnk);
    ~CVqxSignalAdapter() override;

    // Hands the upstream description on to the output as it is.
    HRESULT OnPinDescriptionChanged(CBasePin* pin) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    // S_OK for the input's type with any average bytes per second; S_FALSE
    // for anything else, and while the input is unconnected.
    HRESULT CheckOutputType(const CMediaType* mtOut) override;
    // Position 0: the input's connection type.
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    // A type change a sample carries passes on unchanged: the framework asks
    // downstream first and puts it on the first output sample.
    HRESULT GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut) override;
    // An input (re)connected with values the output's type no longer
    // describes asks the output to reconnect with the input's type.
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
};
