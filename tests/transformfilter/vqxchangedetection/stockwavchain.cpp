#include "stockwavchain.h"

#include <gtest/gtest.h>

#include "adopt.h"
#include "stockfilters.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

StockWavChain::StockWavChain(const std::wstring& path)
    : reader(Create(CLSID_AsyncReader))
    , parser(Create(CLSID_WAVEParser))
    , adapter(Create(CLSID_VqxSignalAdapter))
    , marker(Create(CLSID_VqxChangeDetection))
    , grabberFilter(Create(CLSID_SampleGrabber))
    , renderer(Create(CLSID_NullRenderer))
{
    if (!(reader && parser && adapter && marker && grabberFilter && renderer))
        return;
    graph.Add(reader.Get(), L"file");
    graph.Add(parser.Get(), L"parser");
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(marker.Get(), L"change detection");
    graph.Add(grabberFilter.Get(), L"grabber");
    graph.Add(renderer.Get(), L"renderer");
    ComPtr<IFileSourceFilter> file;
    EXPECT_EQ(S_OK, reader.As(&file));
    EXPECT_EQ(S_OK, file->Load(path.c_str(), nullptr));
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
    HRESULT hr = Link(adapter.Get(), marker.Get());
    if (SUCCEEDED(hr))
        hr = Link(marker.Get(), grabberFilter.Get());
    if (SUCCEEDED(hr))
        hr = Link(grabberFilter.Get(), renderer.Get());
    return hr;
}

HRESULT StockWavChain::ConnectAll()
{
    HRESULT hr = ConnectParser();
    if (SUCCEEDED(hr))
        hr = ConnectAdapter();
    if (SUCCEEDED(hr))
        hr = ConnectRest();
    return hr;
}

HRESULT StockWavChain::Link(IBaseFilter* from, IBaseFilter* to)
{
    if (from == nullptr || to == nullptr)
        return E_POINTER;
    return graph.Connect(PinOf(from, PINDIR_OUTPUT).Get(), PinOf(to, PINDIR_INPUT).Get());
}
