#pragma once
// The chain the stress cases drive: the framework test source, the filter
// from its registered module (or a row of filters) and the framework test
// sink in one graph of the platform's graph manager, and the exact check of
// what the sink received.

#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"

class StressChain
{
public:
    // Adds the three filters; the source also takes the input type at the
    // marks' rate, which the filter asks for once its output is connected.
    StressChain(const CMediaType& input, TestScript script, TestSourceOptions sourceOptions = {},
                TestSinkOptions sinkOptions = {});
    // The same with the filters between source and sink, in stream order;
    // filter is the first of them.
    StressChain(const CMediaType& input, TestScript script, std::vector<Microsoft::WRL::ComPtr<IBaseFilter>> row,
                TestSourceOptions sourceOptions = {}, TestSinkOptions sinkOptions = {});

    // Connects source to the filters to sink, link by link in stream order;
    // S_OK or the first failure.
    HRESULT Connect();

    FilterGraph graph;
    CTestSourceFilter* source = nullptr; // held by the graph and sourceFilter
    CTestSinkFilter* sink = nullptr;     // held by the graph and sinkFilter
    Microsoft::WRL::ComPtr<IBaseFilter> sourceFilter;
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    Microsoft::WRL::ComPtr<IBaseFilter> sinkFilter;
    Microsoft::WRL::ComPtr<IPin> filterIn;
    Microsoft::WRL::ComPtr<IPin> filterOut;
    std::vector<Microsoft::WRL::ComPtr<IBaseFilter>> filters; // between source and sink, in order
};

// A filter from its registered module; none when it cannot be created.
Microsoft::WRL::ComPtr<IBaseFilter> CreateFilter(const CLSID& clsid);

// Sends one sample through the source pin from the calling thread: bytes,
// the discontinuity flag and, when type is set, a type change it carries.
// The result of SetMediaType when that fails, else of Deliver.
HRESULT DeliverSample(CTestSourcePin* pin, const std::vector<BYTE>& bytes, bool discontinuity,
                      AM_MEDIA_TYPE* type = nullptr);

// Empty when the sink received exactly the stream's samples with their
// marks, times and discontinuities; otherwise what differed first.
std::string CompareMarks(const std::vector<ReceivedSample>& received, const Stream& stream);
