#pragma once
// The two definitions of <windows.h> that the text headers of the shared
// library use, for the native build only: a text argument given as a
// resource id is a pointer-sized value below 65536.
#include <cstdint>

using ULONG_PTR = std::uintptr_t;
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
