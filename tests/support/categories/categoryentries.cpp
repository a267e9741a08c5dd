/*
 * Reads filter categories through the system device enumerator and turns each entry's property bag
 * into optional strings. EntriesOf and CategoryDescription both search that list by comparing
 * CLSIDs as text. COM must be initialized on the calling thread.
 */
#include "categoryentries.h"

#include <dshow.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;

namespace
{

// A property that is missing or not a string gives nullopt, which stays distinct from a present
// but empty string.
std::optional<std::wstring> ReadString(IPropertyBag* properties, LPCWSTR name)
{
    VARIANT value;
    VariantInit(&value);
    std::optional<std::wstring> result;
    if (SUCCEEDED(properties->Read(name, &value, nullptr)) && value.vt == VT_BSTR)
        result = value.bstrVal;
    // Frees the BSTR; result already holds its own copy.
    VariantClear(&value);
    return result;
}

} // namespace

std::wstring GuidText(const GUID& guid)
{
    // The braced form takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::vector<Entry> EnumerateCategory(const CLSID& category)
{
    std::vector<Entry> entries;
    ComPtr<ICreateDevEnum> devices;
    // An enumerator that cannot be created must not pass for an empty category.
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices)), S_OK);
    if (!devices)
        return entries;
    ComPtr<IEnumMoniker> monikers;
    // An empty category yields S_FALSE and no enumerator, so a SUCCEEDED test would go on with a
    // null pointer.
    if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK)
        return entries;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        ComPtr<IPropertyBag> properties;
        // One entry that cannot be opened is left out and the rest are still listed.
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties))))
            continue;
        entries.push_back({ReadString(properties.Get(), L"FriendlyName"), ReadString(properties.Get(), L"CLSID"),
                           ReadString(properties.Get(), L"ShortName")});
    }
    return entries;
}

std::vector<Entry> EntriesOf(const CLSID& category, const CLSID& filter)
{
    std::vector<Entry> found;
    for (const Entry& entry : EnumerateCategory(category))
        if (entry.clsid == GuidText(filter))
            found.push_back(entry);
    return found;
}

std::optional<std::wstring> CategoryDescription(const CLSID& category)
{
    // Here each entry stands for a category, its CLSID being the category's. The first match
    // decides, and nullopt also results when that entry has no friendly name.
    for (const Entry& entry : EnumerateCategory(CLSID_ActiveMovieCategories))
        if (entry.clsid == GuidText(category))
            return entry.friendlyName;
    return std::nullopt;
}
