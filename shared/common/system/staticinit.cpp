// The module's static objects, defined here in their load order: C++ orders
// the dynamic initialisation of one source file only.
#include "system/staticinit.h"

#include "diagnostics/comerror.h"
#include "diagnostics/emergencymemoryreserve.h"
#include "diagnostics/veloraise.h"
#include "system/comandlanguagescheduler.h"
#include "system/language.h"
#include "system/module.h"
#include "text/stringcache.h"

#include <array>

// The linker keeps this file (an archive member nothing else refers to) in a
// module that asks for the symbol: vqx_module_statics does.
extern "C"
{
    extern const int VqxModuleStaticObjects;
    const int VqxModuleStaticObjects = 1;
}

namespace
{

// Constant-initialised, so it is ready before the first step records itself.
struct LoadOrder
{
    std::array<Velotra::Module::StaticObject, 4> objects{};
    std::size_t count = 0;
} g_loadOrder;

template <class Create>
bool Step(Velotra::Module::StaticObject object, Create create)
{
    create();
    g_loadOrder.objects[g_loadOrder.count++] = object;
    return true;
}

class CLanguageActivater
{
public:
    CLanguageActivater()
    {
        // Not caught: the module does not run without its task scheduler.
        Velotra::COM::InstallComAndLanguageScheduler();
        Velotra::ComDiscard(VELO_HERE, [] { Velotra::ActivateLanguage(); });
    }
    CLanguageActivater(const CLanguageActivater&) = delete;
    CLanguageActivater& operator=(const CLanguageActivater&) = delete;
};

using Velotra::Module::StaticObject;

const bool g_memoryReserve =
    Step(StaticObject::MemoryReserve, [] { (void)Velotra::EmergencyMemoryReserve::Instance(); });
const bool g_stringCache = Step(StaticObject::StringCache, [] { (void)Velotra::Text::g_stringCache(); });
// A first snapshot that fails must not fail the load: the cache stays empty
// and the first lookup takes the snapshot.
const bool g_moduleListCache = Step(StaticObject::ModuleListCache, [] {
    Velotra::ComDiscard(VELO_HERE, [] { (void)Velotra::Module::GetLoadedModules(false); });
});
const CLanguageActivater g_languageActivater;
const bool g_languageActivated = Step(StaticObject::LanguageActivater, [] {});

} // namespace

namespace Velotra::Module
{

std::size_t GetStaticObjectsInLoadOrder(StaticObject* objects, std::size_t capacity)
{
    std::size_t copied = 0;
    for (; copied < g_loadOrder.count && copied < capacity; ++copied)
    {
        objects[copied] = g_loadOrder.objects[copied];
    }
    return copied;
}

} // namespace Velotra::Module
