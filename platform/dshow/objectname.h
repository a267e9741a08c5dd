#pragma once
// The heap copy of a filter's or pin's name that the object keeps.

#include <windows.h>

#include <memory>

// A copy of text; NULL for NULL text or when memory runs out.
std::unique_ptr<WCHAR[]> CopyObjectName(LPCWSTR text);
