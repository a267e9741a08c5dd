// VqxComponents.dll as registered in the prefix: server keys, and objects
// handed out directly in either apartment (threading model "Both").

#include "componentstest.h"

#include <string>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace
{
// Reads one string value of the class's server key; a null name means the key's default value. A
// failed read gives "<missing>", which fails the comparisons and shows up in their messages.
std::wstring ServerValue(REFCLSID clsid, const wchar_t* name)
{
    // The key fits: 6 characters of prefix, 38 of braced GUID, 15 of suffix and the terminator
    // make 60 of 80.
    WCHAR key[80] = L"CLSID\\";
    StringFromGUID2(clsid, key + 6, 40);
    wcscat(key, L"\\InprocServer32");
    WCHAR value[MAX_PATH] = {};
    // RegGetValueW counts bytes, not characters, hence sizeof.
    DWORD cb = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return L"<missing>";
    return value;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    // The length test comes first, since the subtraction would otherwise point before the text.
    // Case is ignored, as in Windows file names.
    return text.size() >= end.size() && _wcsicmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}
} // namespace

TEST(ComponentRegistration, EveryClassIsAnInprocServerOfTheModuleWithThreadingModelBoth)
{
    for (const CLSID& clsid : {CLSID_VqxMemAllocator, CLSID_VqxStreamDescription, CLSID_VqxPropertyPage})
    {
        EXPECT_TRUE(EndsWith(ServerValue(clsid, nullptr), L"\\VqxComponents.dll"))
            << testing::PrintToString(ServerValue(clsid, nullptr));
        EXPECT_EQ(ServerValue(clsid, L"ThreadingModel"), L"Both");
    }
}

TEST(ComponentRegistration, ObjectsAreUsableWithoutMarshallingInEitherApartment)
{
    // Each pass uses a new thread, because a thread that has joined one kind of apartment cannot
    // switch to the other while initialised.
    for (DWORD apartment : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED})
    {
        SCOPED_TRACE(apartment == COINIT_MULTITHREADED ? "multithreaded" : "single-threaded");
        // Starting from E_FAIL makes any step that is not reached fail the checks below.
        HRESULT allocatorMarker = E_FAIL, sampleInterface = E_FAIL, descriptionExtension = E_FAIL;
        std::thread([&] {
            if (FAILED(CoInitializeEx(nullptr, apartment)))
                return;
            {
                // The framework's own interfaces have no proxies: a marshalled
                // object would not answer them.
                ComPtr<IMemAllocator> allocator;
                if (SUCCEEDED(CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_PPV_ARGS(&allocator))))
                {
                    ComPtr<IVqxMemAllocator> marker;
                    allocatorMarker = allocator.As(&marker);
                    // One buffer of 8 bytes, alignment 1 and no prefix: enough for the single
                    // sample requested.
                    ALLOCATOR_PROPERTIES request = {1, 8, 1, 0}, actual = {};
                    allocator->SetProperties(&request, &actual);
                    allocator->Commit();
                    ComPtr<IMediaSample> sample;
                    ComPtr<IVqxMediaSample> vqx;
                    if (SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)))
                        sampleInterface = sample.As(&vqx);
                    // The sample is still held here; it is released at the end of this block,
                    // before the allocator, which was declared earlier.
                    allocator->Decommit();
                }
                ComPtr<IVqxStreamDescription> description;
                if (SUCCEEDED(CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IVqxObject, reinterpret_cast<void**>(description.GetAddressOf()))))
                {
                    ComPtr<IVqxDescriptionExtension2> extension;
                    descriptionExtension = description.As(&extension);
                }
            }
            // The inner block has already released its interface pointers, which must happen
            // before COM is shut down on this thread.
            CoUninitialize();
        }).join();
        // Checked after the join, so the results are final and the trace, which belongs to the
        // test's own thread, names the apartment.
        EXPECT_EQ(allocatorMarker, S_OK);
        EXPECT_EQ(sampleInterface, S_OK);
        EXPECT_EQ(descriptionExtension, S_OK);
    }
}
