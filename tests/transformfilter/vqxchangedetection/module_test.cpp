// The module's entry points as COM calls them: the class factory, the
// filter's identity and interfaces, the unload check and the string table.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "moduleexport.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Each test runs in the multithreaded apartment with the DLL loaded by hand, so the module need
// not be registered. A test must give up its objects before its body ends, because TearDown asks
// the module whether it can be unloaded.
class ModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_module = LoadLibraryW(L"VqxChangeDetection.dll");
        ASSERT_NE(nullptr, m_module);
        m_getClassObject = ModuleExport<GetClassObjectFn>(m_module, "DllGetClassObject");
        m_canUnloadNow = CanUnloadNowOf(m_module);
        ASSERT_NE(nullptr, m_getClassObject);
        ASSERT_NE(nullptr, m_canUnloadNow);
        // The registration exports are only looked up here, not called, so running these tests
        // leaves the registry alone.
        ASSERT_NE(nullptr, GetProcAddress(m_module, "DllRegisterServer"));
        ASSERT_NE(nullptr, GetProcAddress(m_module, "DllUnregisterServer"));
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, and then the module may not have been
        // loaded.
        if (m_module != nullptr)
        {
            // The question has to come before FreeLibrary, since the function pointer leads into
            // the module's own code.
            EXPECT_EQ(S_OK, m_canUnloadNow()) << "an object of the module is still alive";
            FreeLibrary(m_module);
        }
        CoUninitialize();
    }

    ComPtr<IClassFactory> Factory(const CLSID& clsid = CLSID_VqxChangeDetection)
    {
        ComPtr<IClassFactory> factory;
        // EXPECT rather than ASSERT, because a gtest ASSERT needs a function that returns void.
        // After a failure the returned pointer is null.
        EXPECT_EQ(S_OK, m_getClassObject(clsid, IID_PPV_ARGS(&factory)));
        return factory;
    }

    HMODULE m_module = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    PFN_DllCanUnloadNow m_canUnloadNow = nullptr;
};

// Both filters of the module: the change detection and the signal adapter.
TEST_F(ModuleTest, FactoryCreatesTheFilterWithItsIdentityAndInterfaces)
{
    for (const CLSID& created : {CLSID_VqxChangeDetection, CLSID_VqxSignalAdapter})
    {
        SCOPED_TRACE(created == CLSID_VqxChangeDetection ? "change detection" : "signal adapter");
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, Factory(created)->CreateInstance(nullptr, IID_PPV_ARGS(&filter)));

        CLSID clsid{};
        EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
        EXPECT_EQ(created, clsid);
        FILTER_INFO info{};
        ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
        // A filter that was never added to a graph reports none, so there is no graph reference to
        // release here.
        EXPECT_EQ(nullptr, info.pGraph);
        // Starting from State_Running shows that GetState really wrote State_Stopped and did not
        // merely leave the variable alone.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(S_OK, filter->GetState(0, &state));
        EXPECT_EQ(State_Stopped, state);

        struct Interface
        {
            const char* name;
            IID iid;
            bool answered;
        };
        // Rows with false must fail with E_NOINTERFACE and leave the pointer null. A change that
        // adds an interface to the filters has to change its row here too.
        const Interface interfaces[] = {
            {"IUnknown", IID_IUnknown, true},
            {"IBaseFilter", IID_IBaseFilter, true},
            {"IMediaFilter", IID_IMediaFilter, true},
            {"IPersist", IID_IPersist, true},
            {"IPersistStream", IID_IPersistStream, true},
            {"IAMovieSetup", IID_IAMovieSetup, true},
            {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages, true},
            {"IVqxNotifyPropertyPage", IID_IVqxNotifyPropertyPage, true},
            {"IPin", IID_IPin, false},
            {"IVqxPin", IID_IVqxPin, false},
            {"IMediaSeeking", IID_IMediaSeeking, false},
            {"IAMFilterMiscFlags", IID_IAMFilterMiscFlags, false},
            {"IReferenceClock", IID_IReferenceClock, false},
        };
        for (const Interface& i : interfaces)
        {
            ComPtr<IUnknown> answer;
            // The IID comes from the table, so IID_PPV_ARGS cannot supply it. Holding the answer
            // as IUnknown works for each row, as every COM interface begins with the IUnknown
            // methods.
            const HRESULT hr = filter->QueryInterface(i.iid, reinterpret_cast<void**>(answer.GetAddressOf()));
            EXPECT_EQ(i.answered ? S_OK : E_NOINTERFACE, hr) << i.name;
            EXPECT_EQ(i.answered, answer != nullptr) << i.name;
        }
    }
}

// An outer object that only hands out its own identity.
class OuterUnknown : public IUnknown
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        // Refusing everything else keeps the outer object from answering for the filter, so an
        // IBaseFilter can only come from the inner object.
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    // Release never deletes, because the object lives on the test's stack. The count starts at 1
    // for the test itself and serves only to be compared at the end.
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    ULONG references = 1;
};

TEST_F(ModuleTest, FactoryRefusesUnknownClassesAndAggregationThroughOtherInterfaces)
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_getClassObject(CLSID_VqxStreamDescription, IID_PPV_ARGS(&factory)));
    EXPECT_EQ(nullptr, factory);

    OuterUnknown outer;
    ComPtr<IBaseFilter> filter;
    // COM lets a class be aggregated only when IUnknown is asked for, as the outer object needs
    // the inner one's own IUnknown to control its lifetime.
    EXPECT_EQ(E_NOINTERFACE, Factory()->CreateInstance(&outer, IID_PPV_ARGS(&filter)));
    EXPECT_EQ(nullptr, filter);

    // Aggregated for IUnknown, the filter's other interfaces answer with the outer identity.
    ComPtr<IUnknown> inner;
    ASSERT_EQ(S_OK, Factory()->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(inner.GetAddressOf())));
    ComPtr<IBaseFilter> aggregated;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_PPV_ARGS(&aggregated)));
    ComPtr<IUnknown> identity;
    EXPECT_EQ(S_OK, aggregated->QueryInterface(IID_PPV_ARGS(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
    // The inner IUnknown goes last, since it alone owns the aggregated filter. The other two
    // pointers count on the outer object: 1 at the start, 2 with aggregated, 3 with identity, and
    // back to 1 after both resets.
    identity.Reset();
    aggregated.Reset();
    inner.Reset();
    EXPECT_EQ(1u, outer.references);
}

TEST_F(ModuleTest, CanUnloadOnlyWithoutLiveObjectsOrLocks)
{
    EXPECT_EQ(S_OK, m_canUnloadNow());
    ComPtr<IClassFactory> factory = Factory();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)));
    EXPECT_EQ(S_FALSE, m_canUnloadNow());
    // A pin held past its filter's last release takes the filter with it, and
    // its own last release says so.
    IPin* pin = nullptr;
    {
        // The inner scope releases the enumerator, so that afterwards it cannot be what keeps the
        // filter alive.
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(S_OK, filter->EnumPins(&pins));
        ASSERT_EQ(S_OK, pins->Next(1, &pin, nullptr));
    }
    filter.Reset();
    EXPECT_EQ(S_FALSE, m_canUnloadNow()) << "the held pin keeps its filter";
    // The pin is a raw pointer so that the result of Release can be checked: 0 means that this was
    // the last reference.
    EXPECT_EQ(0u, pin->Release());
    // The lock is tested once the filter and pin are gone. Each TRUE needs its FALSE, or the check
    // below and the one in TearDown would fail.
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, m_canUnloadNow());
    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_EQ(S_OK, m_canUnloadNow());
}

TEST_F(ModuleTest, StringTableHoldsTheShortNameInUsEnglish)
{
    // Windows stores strings in blocks of 16 under resource type 6. String 1000 lies in block 1000
    // / 16 + 1 = 63, which holds 992 to 1007. The block is looked up by language because
    // LoadStringW falls back to other languages and would hide a wrong one.
    const HRSRC block = FindResourceExW(m_module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1000 / 16 + 1),
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    EXPECT_NE(nullptr, block);
    wchar_t text[64] = {};
    // LoadStringW returns the length without the terminating null, 15 for this name, and 0 for a
    // string that does not exist.
    EXPECT_EQ(15, LoadStringW(m_module, 1000, text, 64));
    EXPECT_STREQ(L"ChangeDetection", text);
    EXPECT_EQ(0, LoadStringW(m_module, 1001, text, 64));
}

} // namespace
