#pragma once
// The library's static objects of a module (the filter DLL), created in this
// order while the module loads: the out-of-memory reserve, the string cache,
// the module-list cache with its first snapshot, then the language activator,
// which installs the task scheduler and activates the user's display
// language. A module gets them by linking the CMake target
// vqx_module_statics; a module without them (VqxComponents.dll, the test
// programs) creates the caches on first use and activates no language at load.

#include <cstddef>

namespace Velotra::Module
{

enum class StaticObject
{
    MemoryReserve,
    StringCache,
    ModuleListCache,
    LanguageActivater,
};

// The objects created so far, in the order of their creation.
std::size_t GetStaticObjectsInLoadOrder(StaticObject* objects, std::size_t capacity);

} // namespace Velotra::Module
