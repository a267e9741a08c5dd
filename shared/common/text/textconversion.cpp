/*
 * Converts in two passes: the first call measures, the second fills a string of exactly that size.
 * Empty input returns early, because the Windows functions fail on a length of 0, and a failed
 * measurement also gives an empty text.
 */
#include "text/textconversion.h"

#include <gsl/narrow>

namespace Velotra::Text
{

std::wstring FromCodePage(const std::string& text, UINT codePage)
{
    std::wstring result;
    if (text.empty())
        return result;
    // Throws when the size does not fit an int; the explicit length also keeps embedded nulls and
    // adds no terminator to the count.
    const int length = gsl::narrow<int>(text.size());
    const int count = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (count <= 0)
        return result;
    result.resize(static_cast<size_t>(count));
    MultiByteToWideChar(codePage, 0, text.data(), length, result.data(), count);
    return result;
}

std::wstring FromCodePage(const char* text, UINT codePage)
{
    return FromCodePage(std::string(text != nullptr ? text : ""), codePage);
}

std::string ToUtf8(const std::wstring& text)
{
    std::string result;
    if (text.empty())
        return result;
    const int length = gsl::narrow<int>(text.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return result;
    result.resize(static_cast<size_t>(count));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), count, nullptr, nullptr);
    return result;
}

} // namespace Velotra::Text
