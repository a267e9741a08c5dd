#include "text/invalidparameterguard.h"

#include <critsec.h>

#include <cstdlib>

namespace Velotra::Text
{

namespace
{

void __cdecl IgnoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {}

struct HandlerState
{
    CCritSec section;
    unsigned guards = 0;
    _invalid_parameter_handler previous = nullptr;
};

HandlerState& State()
{
    static HandlerState state;
    return state;
}

} // namespace

CInvalidParameterGuard::CInvalidParameterGuard()
{
    HandlerState& state = State();
    // Handler-state lock: the swap and the guard count change together.
    CAutoLock lock(&state.section);
    if (state.guards++ == 0)
        state.previous = _set_invalid_parameter_handler(IgnoreInvalidParameter);
}

CInvalidParameterGuard::~CInvalidParameterGuard()
{
    HandlerState& state = State();
    // Handler-state lock: the last guard restores under the same lock.
    CAutoLock lock(&state.section);
    if (--state.guards == 0)
        _set_invalid_parameter_handler(state.previous);
}

} // namespace Velotra::Text
