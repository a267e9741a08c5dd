#include "stockwavchain.h"

#include <utility>

#include <gtest/gtest.h>

#include "adopt.h"
#include "stockfilters.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

StockWavChain::StockWavChain(const std::wstring& path)
    : StockWavChain(path,
                    {{CLSID_AsyncReader, L"file"},
                     {CLSID_WAVEParser, L"parser"},
                     {CLSID_VqxSignalAdapter, L"adapter"},
                     {CLSID_VqxChangeDetection, L"change detection"},
                     {CLSID_SampleGrabber, L"grabber"},
                     {CLSID_NullRenderer, L"renderer"}},
                    4)
{
}

StockWavChain::StockWavChain(const std::wstring& path, const std::vector<Filter>& chain, size_t recorded)
{
    std::vector<ComPtr<IBaseFilter>> created;
    for (const Filter& each : chain)
    {
        created.push_back(Create(each.clsid));
        if (!created.back())
            return; // no filters: every Connect fails
    }
    filters = std::move(created);
    for (size_t i = 0; i < chain.size(); ++i)
    {
        // The first of its kind takes the name (by reference: ComPtr's & releases).
        const auto name = [&](ComPtr<IBaseFilter>& named, const CLSID& kind) {
            if (chain[i].clsid == kind && !named)
                named = filters[i];
        };
        name(reader, CLSID_AsyncReader);
        name(parser, CLSID_WAVEParser);
        name(adapter, CLSID_VqxSignalAdapter);
        name(marker, CLSID_VqxChangeDetection);
        name(renderer, CLSID_NullRenderer);
        graph.Add(filters[i].Get(), chain[i].name);
    }
    ComPtr<IFileSourceFilter> file;
    EXPECT_EQ(S_OK, filters.front().As(&file));
    EXPECT_EQ(S_OK, file->Load(path.c_str(), nullptr));
    grabberFilter = filters.at(recorded);
    EXPECT_EQ(S_OK, grabberFilter.As(&grabber));
    recorder = Velotra::Adopt(new CSampleRecorder);
    EXPECT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));
}

StockWavChain::~StockWavChain()
{
    if (grabber)
        grabber->SetCallback(nullptr, 1);
}

HRESULT StockWavChain::ConnectRest()
{
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i] == adapter)
            return ConnectFrom(i);
    return E_POINTER;
}

HRESULT StockWavChain::ConnectAll()
{
    return ConnectFrom(0);
}

HRESULT StockWavChain::ConnectFrom(size_t first)
{
    if (filters.empty())
        return E_POINTER;
    HRESULT hr = S_OK;
    for (size_t i = first; SUCCEEDED(hr) && i + 1 < filters.size(); ++i)
        hr = Link(filters[i].Get(), filters[i + 1].Get());
    return hr;
}

HRESULT StockWavChain::Link(IBaseFilter* from, IBaseFilter* to)
{
    if (from == nullptr || to == nullptr)
        return E_POINTER;
    return graph.Connect(PinOf(from, PINDIR_OUTPUT).Get(), PinOf(to, PINDIR_INPUT).Get());
}
