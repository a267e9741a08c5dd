// The class factory and module entry points of a module built on the kit,
// exercised through the test module's exports as COM would call them.

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <streams.h>

#include "moduleexport.h"
#include "testmodule.h"

using Microsoft::WRL::ComPtr;

namespace
{
using PFN_GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Each test loads the module and frees it again. Interface pointers held in a test body are
// released before TearDown runs, so none of them calls into the module after FreeLibrary.
class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_module = LoadLibraryW(kKitTestModule);
        ASSERT_NE(m_module, nullptr);
        m_getClassObject = ModuleExport<PFN_GetClassObject>(m_module, "DllGetClassObject");
        m_canUnloadNow = CanUnloadNowOf(m_module);
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
        // Every test must start with no object, factory or lock outstanding; otherwise the later
        // unload checks would measure something left from before.
        ASSERT_EQ(m_canUnloadNow(), S_OK);
    }

    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp early, so the module may never have
        // been loaded.
        if (m_module != nullptr)
            FreeLibrary(m_module);
        CoUninitialize();
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. When the result is
    // used as a temporary, the factory is released at the end of that statement and only the
    // created object lives on.
    ComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(m_getClassObject(clsid, IID_PPV_ARGS(&factory)), S_OK);
        return factory;
    }

    HMODULE m_module = nullptr;
    PFN_GetClassObject m_getClassObject = nullptr;
    PFN_DllCanUnloadNow m_canUnloadNow = nullptr;
};

// An outer object that only forwards, to host an aggregated inner object.
class COuter : public IUnknown
{
public:
    // Answers IUnknown and nothing else. A query that an aggregated object delegates here
    // therefore yields the outer object's identity, while the inner interfaces are reached through
    // the inner pointer the test holds.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown)
        {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    // Never deletes, since the tests keep the outer object on the stack and read m_ref after the
    // inner object has let go.
    ULONG STDMETHODCALLTYPE Release() override { return --m_ref; }
    ULONG m_ref = 1;
};
} // namespace

TEST_F(ModuleTest, ClassObjectRequestsAreAnsweredPerTemplate)
{
    struct Case
    {
        const char* what;
        CLSID clsid;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"filter template", CLSID_KitTestFilter, IID_IClassFactory, S_OK},
        {"plain template as IUnknown", CLSID_KitTestPlain, IID_IUnknown, S_OK},
        {"class id not in the table", CLSID_FilterGraph, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"class factory asked for another interface", CLSID_KitTestFilter, IID_IPersist, E_NOINTERFACE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A non-null start value makes the null check meaningful: after a failure the pointer is
        // null only if the export cleared it.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(m_getClassObject(c.clsid, c.iid, &pv), c.expected);
        EXPECT_EQ(pv != nullptr, c.expected == S_OK);
        // Gives back the reference that a successful request returned, so that the factory does
        // not outlive its case.
        if (pv != nullptr)
            static_cast<IUnknown*>(pv)->Release();
    }
    EXPECT_EQ(m_getClassObject(CLSID_KitTestFilter, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleTest, CreateInstanceMakesTheTemplatesObject)
{
    ComPtr<IPersist> persist;
    ASSERT_EQ(Factory(CLSID_KitTestPlain)->CreateInstance(nullptr, IID_PPV_ARGS(&persist)), S_OK);
    CLSID clsid = {};
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KitTestPlain);
    // ReleaseAndGetAddressOf drops the plain object before the pointer is overwritten. The class
    // id read afterwards shows which template made the new object.
    ASSERT_EQ(Factory(CLSID_KitTestFilter)->CreateInstance(nullptr, IID_PPV_ARGS(persist.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KitTestFilter);
}

TEST_F(ModuleTest, CreateInstanceFailuresLeaveNoObjectBehind)
{
    ComPtr<IClassFactory> factory = Factory(CLSID_KitTestFilter);
    COuter outer;
    // Starts non-null so that the first refused call has to clear it.
    void* pv = reinterpret_cast<void*>(1);

    // Aggregation hands out the inner IUnknown only.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    // A refused interface destroys the object made for it.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(Factory(CLSID_KitTestNoMemory)->CreateInstance(nullptr, IID_IUnknown, &pv), E_OUTOFMEMORY);
    EXPECT_EQ(pv, nullptr);
    // The refused aggregation must have returned any reference it took on the outer object.
    EXPECT_EQ(outer.m_ref, 1u);

    // With the last factory gone, an object left over from one of the failed calls would be the
    // only thing to keep the module in use, and the answer would be S_FALSE.
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, AggregatedObjectDelegatesToItsOuterObject)
{
    // Declared before the inner pointers, so it is destroyed after them and is still there if an
    // early exit from the test releases them.
    COuter outer;
    ComPtr<IUnknown> inner;
    // An aggregated object may only be requested as IUnknown. This pointer is the inner object's
    // own IUnknown and does not count on the outer, so m_ref is still 1 until the IPersist query
    // raises it to 2.
    ASSERT_EQ(Factory(CLSID_KitTestPlain)->CreateInstance(&outer, IID_PPV_ARGS(&inner)), S_OK);
    ComPtr<IPersist> persist;
    ASSERT_EQ(inner.As(&persist), S_OK);
    // The IPersist reference counts on the outer object.
    EXPECT_EQ(outer.m_ref, 2u);
    ComPtr<IUnknown> identity;
    // The query goes through to the outer object, which returns itself and counts 3. The two
    // resets below bring that down to 2 and then 1.
    ASSERT_EQ(persist->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
    identity.Reset();
    persist.Reset();
    EXPECT_EQ(outer.m_ref, 1u);
}

TEST_F(ModuleTest, ModuleStaysLoadedWhileObjectsFactoriesOrLocksRemain)
{
    ComPtr<IClassFactory> factory = Factory(CLSID_KitTestFilter);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a class factory is alive";

    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&object)), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // The lock must outlast the factory it was taken through.
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "an object and a lock remain";

    object.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "the lock remains";

    // A second factory can undo the lock because the count belongs to the module and not to the
    // factory that raised it. This factory must be released as well before the module reports that
    // it can go.
    ASSERT_EQ(m_getClassObject(CLSID_KitTestFilter, IID_PPV_ARGS(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, EntryPointRecordsTheModuleHandle)
{
    auto recorded = ModuleExport<PFN_RecordedModuleHandle>(m_module, "RecordedModuleHandle");
    ASSERT_NE(recorded, nullptr);
    // The handle Windows passes to a DLL's entry point is the same value that LoadLibraryW
    // returns.
    EXPECT_EQ(recorded(), m_module);
}
