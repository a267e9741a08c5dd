#pragma once
// A framework source with one output pin that pushes a script from Pause,
// on a thread of its own, and ends it with an end of stream.

#include <vector>

#include "velobasefilter.h"
#include "testscript.h"

class CTestSourcePin;

struct TestSourceOptions
{
    bool vqxPin = true; // the pin answers IVqxPin
    bool useOutputQueue = false;
    bool loop = false; // repeat the script until stopped
    bool endOfStream = true;
    bool seeking = false;  // the pin answers IMediaSeeking
    LONGLONG duration = 0; // what IMediaSeeking::GetDuration reports
    LONG bufferSize = 0;   // 0: the largest sample of the script
    LONG bufferCount = 2;
    std::vector<CMediaType> alsoAccept; // types taken beside the source's own, as on reconnection
    // >= 0: downstream is notified of another allocator than the one the pin
    // delivers from, with buffers of this size (0: one never sized, 0 buffers
    // of 0 bytes, as a pass-through that has no allocator of its own notifies).
    LONG notifiedBufferSize = -1;
    bool stopOnFailure = true; // false: push on after a delivery fails, as a careless upstream does
};

// {6B1F4A10-5D3C-4E8B-9C11-2A7E40B1D001}
inline constexpr GUID CLSID_VqxTestSource = {
    0x6b1f4a10, 0x5d3c, 0x4e8b, {0x9c, 0x11, 0x2a, 0x7e, 0x40, 0xb1, 0xd0, 0x01}};

class CTestSourceFilter : public CVeloBaseFilter
{
public:
    // The object starts with one reference, held by the creator.
    CTestSourceFilter(const CMediaType& type, TestScript script, TestSourceOptions options = {});

    int GetPinCount() override;
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) override;
    HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) override;

    CTestSourcePin* Pin();
    const CMediaType& Type() const { return m_type; }
    const TestScript& Script() const { return m_script; }
    const TestSourceOptions& Options() const { return m_options; }
    TestSourceOptions& Options() { return m_options; }

private:
    CMediaType m_type;
    TestScript m_script;
    TestSourceOptions m_options;
};
