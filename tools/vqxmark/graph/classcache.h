#pragma once
// The COM classes every graph creates (the graph manager, the filter, the
// stream description and the allocator), loaded once before the graphs
// start: each class's factory is held and registered in the process's class
// table for the run, so that graphs built at once create their objects
// without meeting the loader lock or the registry each time.

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <vector>

namespace Velotra::Mark
{

class CVqxClassCache
{
public:
    // The calling thread must be in the multithreaded apartment, and stay in
    // it while the cache lives. A class that cannot be loaded is left out:
    // the graphs then meet the failure themselves and say what is missing.
    CVqxClassCache();
    // Revokes the registrations and releases the factories.
    ~CVqxClassCache();
    CVqxClassCache(const CVqxClassCache&) = delete;
    CVqxClassCache& operator=(const CVqxClassCache&) = delete;

    // Classes whose factory is held.
    std::size_t Held() const { return m_classes.size(); }

private:
    struct Class
    {
        Microsoft::WRL::ComPtr<IClassFactory> factory;
        DWORD cookie = 0;
    };
    std::vector<Class> m_classes;
};

} // namespace Velotra::Mark
