#pragma once
// What a C application does with the framework's header: each function uses
// the registered filters and components through the C vtables only, and
// returns the first failure (S_OK when every step did what it should).

#include <windows.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // The change detection's pins: every pin answers IVqxPin; a demand set on the
    // output pin reaches the input pin; the output pin's description holds what
    // is written to its last integer slot.
    HRESULT CClientPinSettings(ULONG demand, ULONG* pInputDemand, LONG* pSlot);
    // A sample of the framework allocator through IVqxMediaSampleEx: its scale
    // set and read back, and its property block's size.
    HRESULT CClientSampleScale(double scale, double* pReadBack, ULONG* pBlockSize);

    // sizeof(VQXSIGNALFORMAT2) * 100 + the offset of its nBlockAlign, compiled as C99.
    unsigned C99SignalFormat2Size(void);
    // Whether __uuidof(IVqxStreamDescription) is IID_IVqxObject, compiled as C++14
    // (mingw-w64's __uuidof without inline variables).
    int Cxx14UuidOfStreamDescriptionIsObjectIid(void);

#ifdef __cplusplus
}
#endif
