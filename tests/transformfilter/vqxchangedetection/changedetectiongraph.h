#pragma once
// What the filter's graph tests share: the fixture that creates the filter
// from its registered module and checks the module is left without objects,
// the accepted input types, streams of samples with the marks they must get,
// and the framework test filters set up to feed and take the filter.

#include <cstdint>
#include <functional>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "frameworktest.h"
#include "signaltypes.h"
#include "testscript.h"
#include "vqxinterfaces.h"

class CTestSinkFilter;
class CTestSourceFilter;
class FilterGraph;

inline constexpr double kMarkScale = 0.0078125;
inline constexpr WORD kTagB370 = 0xB370;
inline constexpr WORD kTagB380 = 0xB380;
inline constexpr DWORD kTestRate = 2000;

// Framework tests whose graphs hold the filter from its registered module;
// the module must have no object left when a test ends.
class GraphTest : public ComponentTest
{
protected:
    void TearDown() override;
    static Microsoft::WRL::ComPtr<IBaseFilter> CreateChangeDetection();
};

// Several hundred samples of varied lengths (empty and single values among
// them, some with a trailing part of a value) with discontinuities, and the
// marks each must get.
struct Stream
{
    TestScript script;
    std::vector<std::vector<BYTE>> marks;
};
Stream MakeStream(unsigned width, std::uint32_t seed, int samples = 320);

struct AcceptedType
{
    const char* name;
    SignalTypeFields fields;
};
// Every input type the filter takes: each family at each width.
extern const std::vector<AcceptedType> kAcceptedTypes;

// The start of an accepted type's run end to end: its stream, a source
// offering the type (and taking its reconnection) and the change detection,
// both added to graph (filter is empty when it cannot be created).
struct AcceptedRun
{
    CMediaType input;
    Stream stream;
    CTestSourceFilter* source = nullptr; // held by the graph
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
};
AcceptedRun AddAcceptedRun(FilterGraph& graph, const AcceptedType& accepted, std::uint32_t seed);
// For every accepted type (traced by name, seeds from firstSeed on), a graph
// of its own with the type's run added, handed to body; a type whose filter
// cannot be created fails, and the next one runs.
void ForEachAcceptedRun(std::uint32_t firstSeed,
                        const std::function<void(FilterGraph&, const AcceptedType&, const AcceptedRun&)>& body);

// What the filter asks of its upstream pin once the output is connected:
// the input type at the 8-bit output's average bytes per second.
CMediaType ReconnectionType(const CMediaType& input);

// A source offering the type and taking alsoAccept too, held by the result.
Microsoft::WRL::ComPtr<IBaseFilter> MakeSource(CTestSourceFilter*& source, const CMediaType& type, TestScript script,
                                               std::vector<CMediaType> alsoAccept = {});
// A sink taking every type, held by the result.
Microsoft::WRL::ComPtr<IBaseFilter> MakeSink(CTestSinkFilter*& sink);

// The stream description the pin holds, or none.
Microsoft::WRL::ComPtr<IVqxStreamDescription> DescriptionOf(IUnknown* pin);
double Slot(IVqxStreamDescription* description, HRESULT (IVqxStreamDescription::*get)(double*));

// The output type the filter must have proposed for the input type.
void ExpectOutputType(const CMediaType& output, const CMediaType& input);
