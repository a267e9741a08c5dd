#pragma once
// The calling thread's own COM apartment, for tests.

#include <windows.h>
#include <objbase.h>

// APTTYPE_CURRENT when the thread has not initialised COM itself, also when
// it would only use the process's multithreaded apartment implicitly.
inline APTTYPE ThreadApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA)
    {
        return APTTYPE_CURRENT;
    }
    return type;
}
