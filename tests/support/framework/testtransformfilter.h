#pragma once
// A minimal transform on the framework: accepts the signal families on both
// pins, proposes its input type, inverts every byte, passes the stream
// description on, and counts what the framework calls.

#include <functional>
#include <vector>

#include "velotransformfilter.h"

struct TestTransformOptions
{
    ULONG bytesPerSample = 1;    // OutputBytesFor divides input sizes by it
    bool passDescription = true; // copy the input's description to the output
    LONG descriptionMark = 42;   // written to the output description (integer slot 1)
    bool reconnectInputOnOutputConnect = false;
    int failingOutputPins = 0;  // the first N output pins come back with a failure
    LONG failingTransform = -1; // the Nth Transform (from 0) fails with E_UNEXPECTED
    // Runs at the start of the failing Transform, on the streaming thread.
    std::function<void()> beforeFailing;
};

// {6B1F4A10-5D3C-4E8B-9C11-2A7E40B1D003}
inline constexpr GUID CLSID_VqxTestTransform = {
    0x6b1f4a10, 0x5d3c, 0x4e8b, {0x9c, 0x11, 0x2a, 0x7e, 0x40, 0xb1, 0xd0, 0x03}};

class CTestTransformFilter : public CVeloTransformFilter
{
public:
    // The object starts with one reference, held by the creator.
    explicit CTestTransformFilter(TestTransformOptions options = {});

    HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) override;
    HRESULT OnPinDescriptionChanged(CBasePin* pin) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckOutputType(const CMediaType* mtOut) override;
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    ULONG OutputBytesFor(ULONG inputBytes) override;
    ULONG InputBytesFor(ULONG outputBytes) override;

    TestTransformOptions& Options() { return m_options; }
    int StartStreamingCount() const { return m_startStreaming; }
    int StopStreamingCount() const { return m_stopStreaming; }
    LONG TransformCount() const { return m_transforms; }
    int OutputPinCreations() const { return m_outputPinCreations; }
    FILTER_STATE State() const { return m_State; }

private:
    TestTransformOptions m_options;
    int m_startStreaming = 0;
    int m_stopStreaming = 0;
    volatile LONG m_transforms = 0;
    int m_outputPinCreations = 0;
};
