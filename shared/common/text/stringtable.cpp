/*
 * Walks the raw RT_STRING block of a module to copy out one string, and tells whether a module has
 * such blocks. The walk tests the block's end before it reads a length, so a truncated block gives
 * false or a shortened text.
 */
#include "text/stringtable.h"

namespace
{

BOOL CALLBACK StopAtStringType(HMODULE, LPWSTR type, LONG_PTR found)
{
    if (type != RT_STRING)
        return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

} // namespace

namespace Velotra::Text
{

bool LoadStringFromModule(HMODULE hModule, UINT id, LANGID language, std::wstring& text)
{
    // Block names count from 1: id 35 is in block 3, at index 3.
    const WORD block = static_cast<WORD>(id / 16 + 1);
    HRSRC hResource = FindResourceExW(hModule, RT_STRING, MAKEINTRESOURCEW(block), language);
    if (hResource == nullptr)
        return false;
    HGLOBAL hData = LoadResource(hModule, hResource);
    const auto* entry = static_cast<const WCHAR*>(hData != nullptr ? LockResource(hData) : nullptr);
    if (entry == nullptr)
        return false;
    const WCHAR* const end = entry + SizeofResource(hModule, hResource) / sizeof(WCHAR);
    for (UINT index = id % 16; index > 0; --index)
    {
        if (entry >= end)
            return false;
        // Each entry is a length word and that many characters, without terminator; an empty one
        // is just the word 0.
        entry += 1 + *entry;
    }
    if (entry >= end || *entry == 0)
        return false;
    // An entry claiming more than the block holds is cut at the block's end.
    const size_t length =
        static_cast<size_t>(end - (entry + 1)) < *entry ? static_cast<size_t>(end - (entry + 1)) : *entry;
    text.assign(entry + 1, length);
    return length > 0;
}

bool HasStringTable(HMODULE hModule)
{
    bool found = false;
    EnumResourceTypesW(hModule, &StopAtStringType, reinterpret_cast<LONG_PTR>(&found));
    return found;
}

} // namespace Velotra::Text
