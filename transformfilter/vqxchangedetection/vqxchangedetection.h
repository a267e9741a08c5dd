#pragma once
// "Velotra ChangeDetection": marks every signal value 127 where it differs
// from the value before it and 128 where it does not. The output is the
// input's media-type family at 8 bits per sample, scaled 1/128.

#include <span>

#include <windows.h>

#include "velotransformfilter.h"

class CVqxChangeDetection : public CVeloTransformFilter
{
public:
    // The factory template's creation function: the object with no reference
    // taken, or null when out of memory. phr is not written.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CVqxChangeDetection(LPUNKNOWN pUnk);
    ~CVqxChangeDetection() override;

    // Hands the upstream description to the output, adjusted for the marks.
    HRESULT OnPinDescriptionChanged(CBasePin* pin) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckOutputType(const CMediaType* mtOut) override;
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    ULONG OutputBytesFor(ULONG inputBytes) override;
    ULONG InputBytesFor(ULONG outputBytes) override;
    // One value in, one mark out.
    BlockSizes GetBlockSizes() override;
    // The input type rewritten to 8-bit marks, as GetMediaType proposes it.
    HRESULT GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut) override;

    // The marking state, for tests.
    USHORT BytesPerSample() const { return m_bytesPerSample; }
    LONG LastValue() const { return m_lastValue; }

private:
    BYTE FirstMarkOfSplitDiscontinuity(const BYTE* first, std::span<const BYTE> after, BYTE mark);

    USHORT m_bytesPerSample = 1; // width of one input value: 1, 2 or 4
    LONG m_lastValue = 0;        // what the next input value compares with
};
