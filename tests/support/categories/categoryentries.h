#pragma once
// The entries of a filter category as graph editors list them: through the
// system device enumerator and each entry's property bag.

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

std::wstring GuidText(const GUID& guid);

struct Entry
{
    std::optional<std::wstring> friendlyName;
    std::optional<std::wstring> clsid;
    std::optional<std::wstring> shortName;
};

// Every entry of the category; none when it has no entries or is unknown.
std::vector<Entry> EnumerateCategory(const CLSID& category);

// The category's entries for one filter.
std::vector<Entry> EntriesOf(const CLSID& category, const CLSID& filter);

// What the category list says about a category: its description.
std::optional<std::wstring> CategoryDescription(const CLSID& category);
