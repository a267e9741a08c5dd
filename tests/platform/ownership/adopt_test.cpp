// Adopt takes over a reference without adding one: the object goes with the
// last ComPtr, not one reference later or earlier.
#include <gtest/gtest.h>

#include <unknwn.h>

#include "adopt.h"

namespace
{
class CCounted final : public IUnknown
{
public:
    explicit CCounted(bool* gone)
        : m_gone(gone)
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG refs = --m_refs;
        if (refs == 0)
        {
            *m_gone = true;
            delete this;
        }
        return refs;
    }

private:
    bool* m_gone;
    ULONG m_refs = 1; // the creation reference
};
} // namespace

TEST(AdoptTest, TakesOverTheCreationReference)
{
    bool gone = false;
    {
        auto owner = Velotra::Adopt(static_cast<IUnknown*>(new CCounted(&gone)));
        auto second = owner;
        owner.Reset();
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}
