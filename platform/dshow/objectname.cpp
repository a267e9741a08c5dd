/*
 * Counts the terminator in the length, so a three-letter name takes four WCHARs, and allocates
 * without throwing.
 */
#include "objectname.h"

#include <cwchar>
#include <new>

std::unique_ptr<WCHAR[]> CopyObjectName(LPCWSTR text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = wcslen(text) + 1;
    std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[length]);
    if (copy != nullptr)
        wmemcpy(copy.get(), text, length);
    return copy;
}
