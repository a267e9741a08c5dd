/*
 * Exports C functions through which a caller outside the module can read its load order, language,
 * cached modules and apartments, or run its string loader. The exports that return an HRESULT do
 * their work in a lambda under ComBoundary and hand the result back through a caller's pointer,
 * which must be valid.
 */
#include "systemprobe.h"

#include "diagnostics/comerror.h"
#include "system/com.h"
#include "system/language.h"
#include "system/module.h"
#include "system/staticinit.h"
#include "task.h"
#include "text/resourcestring.h"
#include "threadapartment.h"

#include <algorithm>

extern "C"
{

    __declspec(dllexport) int ProbeLoadOrder(int* objects, int capacity)
    {
        Velotra::Module::StaticObject order[8];
        const auto count = Velotra::Module::GetStaticObjectsInLoadOrder(order, std::size(order));
        int written = 0;
        // Stops at the smaller of count and capacity, so a capacity of 0 or less writes nothing
        // and returns 0.
        for (; written < static_cast<int>(count) && written < capacity; ++written)
        {
            objects[written] = static_cast<int>(order[written]);
        }
        return written;
    }

    __declspec(dllexport) LANGID ProbeActivatedLanguage()
    {
        return Velotra::g_activatedLanguage.load();
    }

    __declspec(dllexport) HRESULT ProbeNormalizeLanguage(LANGID language, LCID* normalized)
    {
        return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
            *normalized = Velotra::NormalizeLanguage(language);
            return S_OK;
        });
    }

    __declspec(dllexport) HRESULT ProbeLoadString(UINT id, UINT mode, wchar_t* text, int capacity)
    {
        return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
            const std::wstring found =
                Velotra::Text::LoadStringResource(id, static_cast<Velotra::Text::StringSearchMode>(mode));
            // Copies at most capacity - 1 characters plus the ending null; a longer string is cut
            // and still gives S_OK.
            lstrcpynW(text, found.c_str(), capacity);
            return S_OK;
        });
    }

    __declspec(dllexport) BOOL ProbeCachedModulesContain(HMODULE module)
    {
        const Velotra::Module::ModuleList modules = Velotra::Module::GetLoadedModules(false);
        return std::find(modules.begin(), modules.end(), module) != modules.end();
    }

    __declspec(dllexport) HRESULT ProbeInitCOM(APTTYPE* apartment)
    {
        return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
            // The guard has to live while the apartment is read; it ends with the lambda.
            const Velotra::COM::ComApartmentGuard guard = Velotra::COM::InitCOM();
            *apartment = ThreadApartment();
            return S_OK;
        });
    }

    __declspec(dllexport) HRESULT ProbeRunTask(APTTYPE* apartment)
    {
        return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
            // get() waits for the task, which keeps the captured pointer valid while the task
            // writes through it.
            Concurrency::start_task([&] { *apartment = ThreadApartment(); }).get();
            return S_OK;
        });
    }
}
