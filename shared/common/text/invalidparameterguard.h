#pragma once
// While alive, the C runtime's invalid-parameter handler does nothing, so a
// pattern the runtime rejects makes the call fail instead of ending the
// process. The handler is process-wide: the first guard in installs the quiet
// handler, the last guard out puts the previous one back.

namespace Velotra::Text
{

class CInvalidParameterGuard
{
public:
    CInvalidParameterGuard();
    ~CInvalidParameterGuard();
    CInvalidParameterGuard(const CInvalidParameterGuard&) = delete;
    CInvalidParameterGuard& operator=(const CInvalidParameterGuard&) = delete;
};

} // namespace Velotra::Text
