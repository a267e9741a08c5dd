#include "velosampleproperties.h"

#include <cstddef>

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace Velotra::SampleProperties
{
namespace
{
// A block of no bytes to hand on: never NULL, as a fetched empty block is not.
const BYTE kEmptyBlock = 0;

// The property block of source onto destination, when source has one to
// give: false when it lacks the framework interface, else hr is the result of
// the last call.
bool CopyPropertyBlock(IMediaSample* source, IVqxMediaSample* destination, HRESULT& hr)
{
    // The framework's samples tell the size first, which spares an empty
    // block its round trip through task memory.
    ComPtr<IVqxMediaSampleEx> sourceEx;
    ComPtr<IVqxMediaSample> sourcePlain;
    IVqxMediaSample* sourceVqx = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&sourceEx))))
        sourceVqx = sourceEx.Get();
    else if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&sourcePlain))))
        sourceVqx = sourcePlain.Get();
    else
        return false;
    ULONG size = 0;
    if (sourceEx != nullptr && SUCCEEDED(sourceEx->GetPropertyBlockSize(&size)) && size == 0)
    {
        hr = destination->SetPropertyBlock(0, &kEmptyBlock);
        return true;
    }
    BYTE* block = nullptr;
    hr = sourceVqx->GetPropertyBlock(&size, &block);
    if (SUCCEEDED(hr))
    {
        hr = destination->SetPropertyBlock(size, block);
        CoTaskMemFree(block);
    }
    return true;
}
} // namespace

HRESULT Copy(const AM_SAMPLE2_PROPERTIES& in, IMediaSample* source, IMediaSample* destination)
{
    if (source == nullptr || destination == nullptr)
        return E_POINTER;
    ComPtr<IVqxMediaSample> destinationVqx;
    (void)destination->QueryInterface(IID_PPV_ARGS(&destinationVqx));
    return Copy(in, source, destination, destinationVqx.Get());
}

HRESULT Copy(const AM_SAMPLE2_PROPERTIES& in, IMediaSample* source, IMediaSample* destination,
             IVqxMediaSample* destinationVqx)
{
    if (source == nullptr || destination == nullptr)
        return E_POINTER;

    HRESULT hr = S_OK;
    ComPtr<IMediaSample2> destination2;
    if (SUCCEEDED(destination->QueryInterface(IID_PPV_ARGS(&destination2))))
    {
        // The first 16 bytes: size, type-specific flags, sample flags, actual length.
        AM_SAMPLE2_PROPERTIES props{};
        destination2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&props));
        props.dwTypeSpecificFlags = in.dwTypeSpecificFlags;
        props.dwSampleFlags = (in.dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED)) |
                              (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
        props.tStart = in.tStart;
        props.tStop = in.tStop;
        // ... and with the times, 32 bytes back.
        props.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
        hr = destination2->SetProperties(props.cbData, reinterpret_cast<const BYTE*>(&props));
    }
    else
    {
        if (in.dwSampleFlags & AM_SAMPLE_TIMEVALID)
        {
            REFERENCE_TIME start = in.tStart;
            REFERENCE_TIME stop = in.tStop;
            destination->SetTime(&start, &stop);
        }
        else
        {
            destination->SetTime(nullptr, nullptr);
        }
        destination->SetPreroll((in.dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
        destination->SetSyncPoint((in.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
        destination->SetDiscontinuity((in.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
        hr = S_OK;
    }

    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (source->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        destination->SetMediaTime(&mediaStart, &mediaStop);
    else
        destination->SetMediaTime(nullptr, nullptr);

    // Both samples need the framework interface for the block to travel.
    if (destinationVqx != nullptr)
        CopyPropertyBlock(source, destinationVqx, hr);
    return hr;
}
} // namespace Velotra::SampleProperties
