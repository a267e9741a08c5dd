/* The framework's header compiled as C (C11, pedantic, so that its static
 * assertions run): a C application's calls through the vtables reach the
 * right operations of the real objects. */
#include <windows.h>
#include <dshow.h>

#include "vqxinterfaces.h"

#include "cclient.h"

/* The first pin of the filter in the given direction, as IVqxPin. */
static HRESULT FindVqxPin(IBaseFilter* filter, PIN_DIRECTION wanted, IVqxPin** ppPin)
{
    IEnumPins* pins = NULL;
    IPin* pin = NULL;
    HRESULT hr = filter->lpVtbl->EnumPins(filter, &pins);
    *ppPin = NULL;
    if (FAILED(hr))
        return hr;
    /* Pins are fetched one at a time, the only request size for which IEnumPins::Next accepts NULL
       for the fetched count. The loop ends at the first pin that yields the interface or when the
       enumeration runs out. */
    while (*ppPin == NULL && pins->lpVtbl->Next(pins, 1, &pin, NULL) == S_OK)
    {
        PIN_DIRECTION direction;
        /* A failed query leaves its code in hr and the search goes on, so a later matching pin can
           still succeed. */
        if (SUCCEEDED(pin->lpVtbl->QueryDirection(pin, &direction)) && direction == wanted)
            hr = pin->lpVtbl->QueryInterface(pin, &IID_IVqxPin, (void**)ppPin);
        /* Drops only the enumerator's reference; a successful query added its own, which the
           caller must release. */
        pin->lpVtbl->Release(pin);
    }
    pins->lpVtbl->Release(pins);
    /* Without a match, the last failed query's code wins; E_NOINTERFACE covers the case where no
       pin had the wanted direction. */
    return *ppPin != NULL ? S_OK : FAILED(hr) ? hr : E_NOINTERFACE;
}

HRESULT CClientPinSettings(ULONG demand, ULONG* pInputDemand, LONG* pSlot)
{
    IBaseFilter* filter = NULL;
    IVqxPin* input = NULL;
    IVqxPin* output = NULL;
    IVqxStreamDescription* description = NULL;
    HRESULT hr =
        CoCreateInstance(&CLSID_VqxChangeDetection, NULL, CLSCTX_INPROC_SERVER, &IID_IBaseFilter, (void**)&filter);
    /* Nothing exists to release yet; past this point each path runs through the releases at the
       end. */
    if (FAILED(hr))
        return hr;
    hr = FindVqxPin(filter, PINDIR_INPUT, &input);
    if (SUCCEEDED(hr))
        hr = FindVqxPin(filter, PINDIR_OUTPUT, &output);
    /* The filter hands an output pin's demand to its input pins. */
    if (SUCCEEDED(hr))
        hr = output->lpVtbl->SetDemand(output, demand);
    if (SUCCEEDED(hr))
        hr = input->lpVtbl->GetDemand(input, pInputDemand);
    if (SUCCEEDED(hr))
        hr = output->lpVtbl->GetStreamDescription(output, &description);
    /* The demand doubles as the slot's test value: with 7, both *pInputDemand and *pSlot should
       end up as 7. */
    if (SUCCEEDED(hr))
        hr = description->lpVtbl->DescriptionOp18(description, (LONG)demand);
    if (SUCCEEDED(hr))
        hr = description->lpVtbl->DescriptionOp17(description, pSlot);
    /* A pointer is still NULL when an earlier failure skipped the step that fills it. */
    if (description != NULL)
        description->lpVtbl->Release(description);
    if (output != NULL)
        output->lpVtbl->Release(output);
    if (input != NULL)
        input->lpVtbl->Release(input);
    filter->lpVtbl->Release(filter);
    return hr;
}

HRESULT CClientSampleScale(double scale, double* pReadBack, ULONG* pBlockSize)
{
    IMemAllocator* allocator = NULL;
    IMediaSample* sample = NULL;
    IVqxMediaSampleEx* extended = NULL;
    /* One buffer of 64 bytes, alignment 1, no prefix. */
    ALLOCATOR_PROPERTIES wanted = {1, 64, 1, 0};
    ALLOCATOR_PROPERTIES actual;
    const BYTE block[3] = {1, 2, 3};
    HRESULT hr =
        CoCreateInstance(&CLSID_VqxMemAllocator, NULL, CLSCTX_INPROC_SERVER, &IID_IMemAllocator, (void**)&allocator);
    if (FAILED(hr))
        return hr;
    /* The order matters: properties are set before Commit, and GetBuffer needs a committed
       allocator. */
    hr = allocator->lpVtbl->SetProperties(allocator, &wanted, &actual);
    if (SUCCEEDED(hr))
        hr = allocator->lpVtbl->Commit(allocator);
    if (SUCCEEDED(hr))
        hr = allocator->lpVtbl->GetBuffer(allocator, &sample, NULL, NULL, 0);
    if (SUCCEEDED(hr))
        hr = sample->lpVtbl->QueryInterface(sample, &IID_IVqxMediaSampleEx, (void**)&extended);
    /* The base interface's operations come first in the extension's vtable. */
    if (SUCCEEDED(hr))
        hr = extended->lpVtbl->SetScale2(extended, scale);
    if (SUCCEEDED(hr))
        hr = extended->lpVtbl->GetScale2(extended, pReadBack);
    /* block is an array, so sizeof gives its 3 bytes, the size expected back in *pBlockSize. */
    if (SUCCEEDED(hr))
        hr = extended->lpVtbl->SetPropertyBlock(extended, sizeof block, block);
    if (SUCCEEDED(hr))
        hr = extended->lpVtbl->GetPropertyBlockSize(extended, pBlockSize);
    /* extended and sample each hold a reference, so both must go before the allocator's only
       buffer is free again. */
    if (extended != NULL)
        extended->lpVtbl->Release(extended);
    if (sample != NULL)
        sample->lpVtbl->Release(sample);
    allocator->lpVtbl->Decommit(allocator);
    allocator->lpVtbl->Release(allocator);
    return hr;
}
