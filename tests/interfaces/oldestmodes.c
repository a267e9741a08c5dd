/* The framework's header in the oldest C its README promises, C99: without
 * _Static_assert the format blocks' layout is checked at run time. */
#include "vqxinterfaces.h"

#include "cclient.h"

unsigned C99SignalFormat2Size(void)
{
    return (unsigned)sizeof(VQXSIGNALFORMAT2) * 100 + (unsigned)offsetof(VQXSIGNALFORMAT2, nBlockAlign);
}
