// CUnknown identity: a kit filter aggregated by an outer object, a pin as its
// own identity counting on its filter, and the module-wide object count.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include "passthroughfilter.h"
#include "passthroughinputpin.h"
#include "streams.h"

using Microsoft::WRL::ComPtr;

namespace
{
// An outer object that hands every interface but IUnknown to its inner object.
class COuter : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown)
        {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }

    LONG refs = 1;
    IUnknown* inner = nullptr; // the inner object's non-delegating IUnknown
};

IUnknown* InnerUnknown(CUnknown* object)
{
    return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
}
} // namespace

TEST(Unknown, AggregatedFilterDelegatesIdentityAndCountToTheOuterObject)
{
    const LONG before = CBaseObject::ObjectsActive();
    COuter outer;
    auto* filter = new CPassThroughFilter(&outer);
    EXPECT_EQ(before + 3, CBaseObject::ObjectsActive()); // the filter and its two pins
    outer.inner = InnerUnknown(filter);
    EXPECT_EQ(1u, filter->NonDelegatingAddRef());
    EXPECT_EQ(&outer, filter->GetOwner());

    {
        ComPtr<IBaseFilter> base;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&base)));
        EXPECT_EQ(2, outer.refs); // the reference went to the outer object
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, base->QueryInterface(IID_PPV_ARGS(&identity)));
        EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());

        // The inner IUnknown stays the inner object's own.
        void* inner = nullptr;
        ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IUnknown, &inner));
        EXPECT_EQ(InnerUnknown(filter), inner);
        filter->NonDelegatingRelease();

        // Each interface of the kit's set reaches the same object.
        ComPtr<IMediaFilter> media;
        ComPtr<IPersist> persist;
        ComPtr<IAMovieSetup> setup;
        EXPECT_EQ(S_OK, base.As(&media));
        EXPECT_EQ(S_OK, base.As(&persist));
        EXPECT_EQ(S_OK, base.As(&setup));
        CLSID clsid{};
        EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
        EXPECT_EQ(CPassThroughFilter::CLSID_KitPassThrough, clsid);

        // A pin is its own identity, but counts on the filter (and so on the outer object).
        ComPtr<IPin> pin;
        ASSERT_EQ(S_OK, base->FindPin(L"In", &pin));
        const LONG withPin = outer.refs;
        ComPtr<IUnknown> pinIdentity;
        ASSERT_EQ(S_OK, pin.As(&pinIdentity));
        EXPECT_EQ(InnerUnknown(filter->Input()), pinIdentity.Get());
        EXPECT_NE(identity.Get(), pinIdentity.Get());
        EXPECT_EQ(withPin + 1, outer.refs);
    }
    EXPECT_EQ(1, outer.refs);

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, filter->NonDelegatingQueryInterface(IID_IClassFactory, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, filter->NonDelegatingQueryInterface(IID_IBaseFilter, nullptr));

    EXPECT_EQ(0u, filter->NonDelegatingRelease());
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

TEST(Unknown, StandaloneObjectIsItsOwnOwnerAndDiesWithItsLastReference)
{
    const LONG before = CBaseObject::ObjectsActive();
    auto* filter = new CPassThroughFilter(nullptr);
    EXPECT_EQ(InnerUnknown(filter), filter->GetOwner());
    {
        ComPtr<IBaseFilter> base;
        ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IBaseFilter, &base));
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, base.As(&identity));
        EXPECT_EQ(InnerUnknown(filter), identity.Get());
        ComPtr<IPin> pin;
        ASSERT_EQ(S_OK, base->FindPin(L"Out", &pin));
        base.Reset();
        identity.Reset();
        // The pin alone keeps the filter alive.
        EXPECT_EQ(before + 3, CBaseObject::ObjectsActive());
        PIN_DIRECTION dir;
        EXPECT_EQ(S_OK, pin->QueryDirection(&dir));
        EXPECT_EQ(PINDIR_OUTPUT, dir);
    }
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}
