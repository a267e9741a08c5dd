#pragma once
// Conversions between wide texts and narrow ones.

#include <windows.h>
#include <string>

namespace Velotra::Text
{

// A narrow text in the given code page (CP_THREAD_ACP: the thread's ANSI code page).
std::wstring FromCodePage(const char* text, UINT codePage);
std::wstring FromCodePage(const std::string& text, UINT codePage);
std::string ToUtf8(const std::wstring& text);

} // namespace Velotra::Text
