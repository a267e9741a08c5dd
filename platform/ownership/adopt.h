#pragma once
// Taking over a reference that a call handed out (PIN_INFO::pFilter, a newly
// created object, a sample passed on with its reference) into a ComPtr.
// mingw-w64's ComPtr::Attach adds a reference of its own, unlike the Windows
// SDK's, so it must not be used for that.

#include <wrl/client.h>

namespace Velotra
{
template <typename T>
Microsoft::WRL::ComPtr<T> Adopt(T* pointer) noexcept
{
    Microsoft::WRL::ComPtr<T> owner;
    *owner.GetAddressOf() = pointer;
    return owner;
}
} // namespace Velotra
