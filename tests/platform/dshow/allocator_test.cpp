// The output pin's allocator negotiation against a scripted downstream pin:
// the downstream allocator when it is offered, the pin's own otherwise, the
// downstream requirements passed to DecideBufferSize, and a refused
// NotifyAllocator failing the connection with both pins left unconnected.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include "passthroughfilter.h"
#include "passthroughoutputpin.h"
#include "streams.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Connects a pass-through filter's output pin to a sink pin whose answers are scripted, and checks
// which allocator the two settle on. The test sets the hr fields before Connect; the sink's
// overrides return those failures or fall through to CBaseInputPin, and note what they were
// offered and told. After Connect the notes are compared with the output pin's own allocator. The
// sink filter exists to own the pin and its lock.
class CScriptedSinkPin : public CBaseInputPin
{
public:
    CScriptedSinkPin(CBaseFilter* filter, CCritSec* lock)
        : CBaseInputPin(L"scripted sink pin", filter, lock, &m_hr, L"Sink")
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** pp) override
    {
        if (FAILED(hrGetAllocator))
            return hrGetAllocator;
        const HRESULT hr = CBaseInputPin::GetAllocator(pp);
        // Noted after the base call has filled it in, so the test can tell this allocator from one
        // the output pin made itself.
        offered = *pp;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override
    {
        notified = allocator;
        // Counted before the scripted refusal, so refused attempts count as well; the refused case
        // relies on seeing two.
        ++notifications;
        if (FAILED(hrNotify))
            return hrNotify;
        return CBaseInputPin::NotifyAllocator(allocator, readOnly);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override
    {
        if (FAILED(hrRequirements))
            return hrRequirements;
        *props = requirements;
        return S_OK;
    }

    HRESULT hrGetAllocator = S_OK;
    HRESULT hrNotify = S_OK;
    // By default the sink states no requirements, which leaves the buffer sizes to the output pin.
    HRESULT hrRequirements = E_NOTIMPL;
    ALLOCATOR_PROPERTIES requirements{};
    IMemAllocator* offered = nullptr;  // not referenced; for comparison only
    IMemAllocator* notified = nullptr; // likewise
    int notifications = 0;

private:
    HRESULT m_hr = S_OK;
};

class CScriptedSink : public CBaseFilter
{
public:
    CScriptedSink()
        : CBaseFilter(L"scripted sink", nullptr, &m_lock, GUID_NULL)
        , pin(this, &m_lock)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    // Declared ahead of pin, so the pin is destroyed first, while the lock it points to still
    // exists.
    CCritSec m_lock;
    CScriptedSinkPin pin;
};

CMediaType Audio()
{
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    // Set to FORMAT_None and not left as GUID_NULL, so no part of the type acts as a wildcard.
    mt.SetFormatType(&FORMAT_None);
    return mt;
}
} // namespace

TEST(Allocator, OutputPinTakesTheOfferedAllocatorElseItsOwnAndSizesItFromTheRequest)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    struct Case
    {
        const char* name;
        HRESULT hrGetAllocator;
        HRESULT hrNotify;
        HRESULT hrRequirements;
        HRESULT expected;
        bool usesOffered;
    };
    const Case cases[] = {
        {"offered allocator", S_OK, S_OK, E_NOTIMPL, S_OK, true},
        {"offered allocator, with requirements", S_OK, S_OK, S_OK, S_OK, true},
        {"none offered", VFW_E_NO_ALLOCATOR, S_OK, S_OK, S_OK, false},
        {"notification refused", S_OK, E_ABORT, E_NOTIMPL, E_ABORT, false},
    };
    for (const Case& c : cases)
    {
        auto* pass = new CPassThroughFilter(nullptr);
        ComPtr<IBaseFilter> passBase;
        // This query takes the first reference, so passBase owns the filter and the raw pointer
        // stays good until the end of the pass.
        ASSERT_EQ(S_OK, pass->NonDelegatingQueryInterface(IID_IBaseFilter, &passBase));
        auto* sink = new CScriptedSink;
        ComPtr<IBaseFilter> sinkBase;
        ASSERT_EQ(S_OK, sink->NonDelegatingQueryInterface(IID_IBaseFilter, &sinkBase));
        CScriptedSinkPin& pin = sink->pin;
        pin.hrGetAllocator = c.hrGetAllocator;
        pin.hrNotify = c.hrNotify;
        pin.hrRequirements = c.hrRequirements;
        // Three buffers of 1000 bytes; the sink reports them just in the cases where
        // hrRequirements is S_OK.
        pin.requirements = {3, 1000, 0, 0};

        const CMediaType type = Audio();
        EXPECT_EQ(c.expected, pass->Output()->Connect(&pin, &type)) << c.name;
        CPassThroughOutputPin* output = pass->Output();
        if (c.expected == S_OK)
        {
            ASSERT_NE(nullptr, output->Allocator()) << c.name;
            EXPECT_EQ(output->Allocator(), pin.notified) << c.name;
            // With no allocator offered, offered stays null while Allocator() is not, so the
            // comparison gives the expected false.
            EXPECT_EQ(c.usesOffered, output->Allocator() == pin.offered) << c.name;
            EXPECT_EQ(1, pin.notifications) << c.name;
            ALLOCATOR_PROPERTIES props{};
            ASSERT_EQ(S_OK, output->Allocator()->GetProperties(&props)) << c.name;
            // The buffer count is a lower bound because an allocator may grant more than was
            // asked. Without requirements the pass-through falls back to two buffers of 4096
            // bytes.
            EXPECT_GE(props.cBuffers, c.hrRequirements == S_OK ? 3 : 2) << c.name;
            EXPECT_EQ(c.hrRequirements == S_OK ? 1000 : 4096, props.cbBuffer) << c.name;
            EXPECT_GE(props.cbAlign, 1) << c.name;
            EXPECT_TRUE(output->IsConnected()) << c.name;
            EXPECT_TRUE(pin.IsConnected()) << c.name;
            // Disconnect ends one pin's half of the connection, so both pins have to be told.
            EXPECT_EQ(S_OK, output->Disconnect()) << c.name;
            EXPECT_EQ(S_OK, pin.Disconnect()) << c.name;
        }
        else
        {
            // Both the offered and the pin's own allocator were tried and refused.
            EXPECT_EQ(2, pin.notifications) << c.name;
            // The allocator refused last must not stay behind on the output pin, or a failed
            // connection would look half made.
            EXPECT_EQ(nullptr, output->Allocator()) << c.name;
            EXPECT_FALSE(output->IsConnected()) << c.name;
            EXPECT_FALSE(pin.IsConnected()) << c.name;
        }
    }
    CoUninitialize();
}
