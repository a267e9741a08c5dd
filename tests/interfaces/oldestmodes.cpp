// The framework's header in the oldest C++ its README promises, C++14: ids
// as static constants and mingw-w64's __uuidof without inline variables.
#include "vqxinterfaces.h"

#include "cclient.h"

int Cxx14UuidOfStreamDescriptionIsObjectIid()
{
    return __uuidof(IVqxStreamDescription) == IID_IVqxObject;
}
