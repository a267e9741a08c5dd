#pragma once
// Shared set-up of the component tests: COM in the multithreaded apartment
// and the components created by class id, as the filter creates them.

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <streams.h>
#include <vqxinterfaces.h>

class ComponentTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }

    static Microsoft::WRL::ComPtr<IMemAllocator> NewAllocator()
    {
        Microsoft::WRL::ComPtr<IMemAllocator> allocator;
        EXPECT_EQ(CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator)),
                  S_OK);
        return allocator;
    }

    // A committed allocator of count buffers of size bytes.
    static Microsoft::WRL::ComPtr<IMemAllocator> CommittedAllocator(LONG count, LONG size, LONG align = 1,
                                                                    LONG prefix = 0)
    {
        auto allocator = NewAllocator();
        ALLOCATOR_PROPERTIES request = {count, size, align, prefix}, actual = {};
        EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(allocator->Commit(), S_OK);
        return allocator;
    }

    static Microsoft::WRL::ComPtr<IVqxStreamDescription> NewDescription()
    {
        Microsoft::WRL::ComPtr<IVqxStreamDescription> description;
        EXPECT_EQ(CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER, IID_IVqxObject,
                                   reinterpret_cast<void**>(description.GetAddressOf())),
                  S_OK);
        return description;
    }
};
