// The bridge to COM error objects: what a caller sees after an operation in
// the boundary, return or discard pattern, and the analysis of incoming ones.
#include "commontestsupport.h"

#include "diagnostics/comerror.h"
#include "diagnostics/errorinfo.h"
#include "diagnostics/errortext.h"
#include "system/com.h"

#include <comdef.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <new>
#include <stdexcept>

using Microsoft::WRL::ComPtr;
using Velotra::CVeloException;
using VqxTest::FirstLine;
using VqxTest::FunctionLine;

namespace
{

// The defaults stand for a thread without an error object, so a test checks present before it
// trusts the other fields.
struct Published
{
    bool present = false;
    std::wstring description;
    std::wstring source;
    DWORD helpContext = 0;
};

// Takes the thread's error object, as a caller does right after a failed call.
Published TakePublished()
{
    Published published;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo answers S_FALSE when the thread has no object. On success it also removes the
    // object from the thread, so a second call in a row reports nothing present.
    if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info)
        return published;
    published.present = true;
    published.description = Velotra::Exception::DescriptionFromErrorInfo(info.Get());
    published.source = Velotra::Exception::SourceFromErrorInfo(info.Get());
    published.helpContext = Velotra::Exception::HelpContextFromErrorInfo(info.Get());
    return published;
}

void PublishNested(const wchar_t* description, DWORD helpContext)
{
    Velotra::Exception::SetErrorInfoDescription(description, L"nested source", helpContext);
}

class ComErrorBridge : public ::testing::Test
{
protected:
    // The error object belongs to the thread and outlives a test, so it is cleared on both sides.
    // m_apartment is constructed before SetUp and destroyed after TearDown, so both calls run
    // while the apartment member exists.
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    VqxTest::ComApartment m_apartment;
};

// An operation in the boundary pattern whose body raises what it is given.
HRESULT Operation(const std::function<void()>& body)
{
    // VELO_HERE is evaluated in this function, so an exception that carries no location of its
    // own, such as std::bad_alloc, is expected to name Operation as its source. A body that
    // returns normally yields S_OK.
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        body();
        return S_OK;
    });
}

// A named function with a condition that is false on every call, so the tests can tell the place
// of the raise from the place of the boundary.
void RaisingFunction()
{
    VELO_CHECK(2 < 1);
}

const std::wstring kOperation = L"`anonymous-namespace'::Operation";
// TEST_F builds the class name from the fixture, the test name and _Test, so renaming either one
// means changing this text too. The cases raise inside lambdas, yet the function expected is the
// enclosing TestBody.
const std::wstring kRaiseSite =
    L"`anonymous-namespace'::ComErrorBridge_FailedOperationPublishesMessageLocationAndCode_Test::TestBody";

TEST_F(ComErrorBridge, FailedOperationPublishesMessageLocationAndCode)
{
    struct Case
    {
        const char* name;
        std::function<void()> body;
        HRESULT hr;
        std::wstring description;
        std::wstring function; // first line of the source
    } cases[] = {
        {"check", [] { RaisingFunction(); }, VELO_E_INTERNAL, L"This condition is false:\n\n   '2 < 1'",
         FunctionLine(L"`anonymous-namespace'::RaisingFunction")},
        {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, L"Out of memory - bad_alloc(STD)",
         FunctionLine(kOperation)},
        {"std::exception", [] { throw std::runtime_error("broken"); }, VELO_E_FAIL, L"broken",
         FunctionLine(kOperation)},
        {"failed HRESULT", [] { VELO_THROW_IF_FAILED(E_ACCESSDENIED); }, E_ACCESSDENIED,
         Velotra::GetErrorText(E_ACCESSDENIED), FunctionLine(kRaiseSite)},
        {"nested, help context 0",
         [] {
             // Help context 0 names no particular error, so the object is accepted as belonging to
             // the failure: its text and source win over the system text and the raise site.
             PublishNested(L"inner text", 0);
             VELO_THROW_IF_FAILED(E_ACCESSDENIED);
         },
         E_ACCESSDENIED, L"inner text", L"nested source"},
        {"nested, same help context",
         [] {
             // The help context equals the failing code, which ties the object to this very
             // failure, so its text and source are kept.
             PublishNested(L"inner text", static_cast<DWORD>(E_ACCESSDENIED));
             VELO_THROW_IF_FAILED(E_ACCESSDENIED);
         },
         E_ACCESSDENIED, L"inner text", L"nested source"},
        {"nested, foreign help context",
         [] {
             // 1234 is neither 0 nor E_ACCESSDENIED, so the object counts as left from another
             // failure. The text then comes from the code and the source from the raise site.
             PublishNested(L"stale text", 1234);
             VELO_THROW_IF_FAILED(E_ACCESSDENIED);
         },
         E_ACCESSDENIED, Velotra::GetErrorText(E_ACCESSDENIED), FunctionLine(kRaiseSite)},
        {"_com_error with its object",
         [] {
             PublishNested(L"com text", 0);
             // GetErrorInfo takes the object off the thread, so the exception is its only carrier.
             // Detach gives the reference to _com_error, which by default takes it over without
             // adding one; passing info.Get() here would release it twice.
             ComPtr<IErrorInfo> info;
             GetErrorInfo(0, info.GetAddressOf());
             throw _com_error(E_FAIL, info.Detach());
         },
         E_FAIL, L"com text", L"nested source"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.hr, Operation(c.body)) << c.name;
        // Taking the object also empties the thread's slot, so an object published by one case
        // cannot satisfy the next.
        const Published published = TakePublished();
        ASSERT_TRUE(published.present) << c.name;
        EXPECT_EQ(c.description, published.description) << c.name;
        EXPECT_EQ(c.function, FirstLine(published.source)) << c.name;
        // The published help context is the returned code whatever the nested object held: 0 and
        // 1234 both come out as 0x80070005 for E_ACCESSDENIED.
        EXPECT_EQ(static_cast<DWORD>(c.hr), published.helpContext) << c.name;
    }
}

TEST_F(ComErrorBridge, ConvertedComErrorReleasesItsErrorObject)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(S_OK, CreateErrorInfo(create.GetAddressOf()));
    create->SetDescription(const_cast<LPOLESTR>(L"counted"));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, create.As(&info));
    create.Reset();
    // Release returns the count that remains, so adding and dropping one reference reads the
    // current count without changing it. COM offers no other way to ask.
    auto references = [&] {
        info->AddRef();
        return info->Release();
    };
    const ULONG before = references();

    // With true, _com_error adds a reference of its own and info keeps the one it has. The count
    // can only return to its start if the exception and its conversion give back what they took.
    EXPECT_EQ(E_FAIL, Operation([&] { throw _com_error(E_FAIL, info.Get(), true); }));
    SetErrorInfo(0, nullptr); // drop what the operation published
    EXPECT_EQ(before, references());
}

TEST_F(ComErrorBridge, SourceHoldsFunctionFileAndLine)
{
    Operation([] { RaisingFunction(); });
    const std::wstring source = TakePublished().source;
    const size_t fileLine = source.find(L"\nFile: '");
    const size_t lineLine = source.find(L"   \nLine: ");
    EXPECT_EQ(0u, source.find(L"Function: ")) << source;
    // These must stop the test: with npos, lineLine + 10 would wrap round to 9 and the number
    // would be read from the wrong place.
    ASSERT_NE(std::wstring::npos, fileLine) << source;
    ASSERT_NE(std::wstring::npos, lineLine) << source;
    EXPECT_NE(std::wstring::npos, source.find(L"comerror_test.cpp'   \nLine: ")) << source;
    // The marker is 10 characters long: three spaces, the line break and the six of "Line: ". The
    // substring therefore starts at the digits, and stoi stops at the first character after them.
    EXPECT_LT(0, std::stoi(source.substr(lineLine + 10)));
}

TEST_F(ComErrorBridge, SuccessOrEmptyMessagePublishesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> body;
        HRESULT hr;
    } cases[] = {
        {"thrown S_OK", [] { throw HRESULT(S_OK); }, S_OK},
        {"thrown S_FALSE", [] { throw HRESULT(S_FALSE); }, S_FALSE},
        {"empty text", [] { throw CVeloException::FromText(L""); }, VELO_E_FAIL},
    };
    for (const Case& c : cases)
    {
        PublishNested(L"left over", 0);
        EXPECT_EQ(c.hr, Operation([&] {
                      // The body swaps the object left before the call for one left during it, so
                      // the operation meets a fresh object at the moment of the throw. Afterwards
                      // the thread must hold none, or a caller would read "left over" as the
                      // reason for this result.
                      SetErrorInfo(0, nullptr);
                      PublishNested(L"left over", 0);
                      c.body();
                  }))
            << c.name;
        EXPECT_FALSE(TakePublished().present) << c.name;
    }
}

TEST_F(ComErrorBridge, AnalysisLeavesTheThreadsObjectForWin32AndNotInitialised)
{
    for (HRESULT code : {HRESULT(ERROR_ACCESS_DENIED), CO_E_NOTINITIALIZED})
    {
        PublishNested(L"kept", 0);
        const CVeloException e = CVeloException::FromHResult(code);
        // ERROR_ACCESS_DENIED is 5, a positive value, and becomes 0x80070005. CO_E_NOTINITIALIZED
        // is already negative as an HRESULT and stays as it is.
        const HRESULT expected = code > 0 ? HRESULT_FROM_WIN32(code) : code;
        EXPECT_EQ(expected, e.GetHResult());
        EXPECT_EQ(Velotra::GetErrorText(static_cast<DWORD>(expected)), e.GetDescription(false));
        EXPECT_FALSE(e.HasSource());
        EXPECT_EQ(L"kept", TakePublished().description) << code;
    }
}

HRESULT ReturningOperation(HRESULT hr)
{
    // The macro has to stand in the function that returns, because the source it publishes names
    // the function it is written in.
    return VELO_RETURN_HR(hr);
}

TEST_F(ComErrorBridge, ReturnPatternLocatesAndPublishesAFailure)
{
    EXPECT_EQ(E_ACCESSDENIED, ReturningOperation(E_ACCESSDENIED));
    const Published published = TakePublished();
    EXPECT_EQ(Velotra::GetErrorText(E_ACCESSDENIED), published.description);
    EXPECT_EQ(FunctionLine(L"`anonymous-namespace'::ReturningOperation"), FirstLine(published.source));
    EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), published.helpContext);

    // A success code passes through the return pattern and leaves the thread's object alone,
    // whereas the boundary pattern above drops it for a thrown S_FALSE.
    PublishNested(L"untouched", 0);
    EXPECT_EQ(S_FALSE, ReturningOperation(S_FALSE));
    EXPECT_EQ(L"untouched", TakePublished().description);
}

TEST_F(ComErrorBridge, DiscardPatternConvertsAndDrops)
{
    std::wstring seen;
    // The hook is shared state and the lambda refers to the local seen, so the previous hook must
    // be back before this test ends. The exception has to be destroyed inside ComDiscard for seen
    // to be filled in time.
    const auto previous = Velotra::OnExceptionDestroyed;
    Velotra::OnExceptionDestroyed = [&](CVeloException& e) { seen = FirstLine(e.GetSource()); };
    Velotra::ComDiscard(VELO_HERE, [] { throw std::runtime_error("dropped"); });
    Velotra::OnExceptionDestroyed = previous;
    EXPECT_EQ(FunctionLine(L"`anonymous-namespace'::ComErrorBridge_DiscardPatternConvertsAndDrops_Test::TestBody"),
              seen);
}

TEST_F(ComErrorBridge, ReadersAnswerEmptyForNoObject)
{
    EXPECT_EQ(0u, Velotra::Exception::HelpContextFromErrorInfo(nullptr));
    EXPECT_EQ(L"", Velotra::Exception::DescriptionFromErrorInfo(nullptr));
    EXPECT_EQ(L"", Velotra::Exception::SourceFromErrorInfo(nullptr));
}

// An error object whose every call fails.
class FailingErrorInfo : public IErrorInfo
{
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the test's stack: no Release may report
    // zero or delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetGUID(GUID*) override { return E_UNEXPECTED; }
    STDMETHODIMP GetSource(BSTR* text) override
    {
        *text = nullptr;
        return E_UNEXPECTED;
    }
    STDMETHODIMP GetDescription(BSTR* text) override
    {
        *text = nullptr;
        return E_UNEXPECTED;
    }
    STDMETHODIMP GetHelpFile(BSTR* text) override
    {
        *text = nullptr;
        return E_UNEXPECTED;
    }
    STDMETHODIMP GetHelpContext(DWORD*) override { return E_UNEXPECTED; }
};

TEST_F(ComErrorBridge, ReadersRaiseAFailedCallLocatedInThemselves)
{
    FailingErrorInfo failing;
    // The expected source is the reader's own name, not this test's, since the reader makes the
    // failing call and raises the error itself.
    const std::pair<const wchar_t*, std::function<void()>> cases[] = {
        {L"Velotra::Exception::HelpContextFromErrorInfo",
         [&] { Velotra::Exception::HelpContextFromErrorInfo(&failing); }},
        {L"Velotra::Exception::DescriptionFromErrorInfo",
         [&] { Velotra::Exception::DescriptionFromErrorInfo(&failing); }},
        {L"Velotra::Exception::SourceFromErrorInfo", [&] { Velotra::Exception::SourceFromErrorInfo(&failing); }},
    };
    for (const auto& [function, read] : cases)
    {
        const auto e = VqxTest::Raised(read);
        // Stops before e is dereferenced, in case the reader raised nothing.
        ASSERT_TRUE(e) << function;
        EXPECT_EQ(E_UNEXPECTED, e->GetHResult()) << function;
        EXPECT_EQ(FunctionLine(function), FirstLine(e->GetSource())) << function;
    }
}

TEST_F(ComErrorBridge, PublishedNumberSourceIsDecimal)
{
    // Publishing directly keeps the given help context, here 7; only a failed operation replaces
    // it with its code.
    Velotra::Exception::SetErrorInfoDescription(L"d", 42, 7);
    const Published published = TakePublished();
    EXPECT_EQ(L"42", published.source);
    EXPECT_EQ(7u, published.helpContext);
}

TEST(ComErrorBridgeWithoutCom, PublishingFailsButTheCodeStands)
{
    // COM initialisation is per thread, so a new thread without the fixture's apartment gives the
    // uninitialised state. The second probe checks that the boundary did not initialise COM in
    // order to publish.
    VqxTest::OnNewThread([] {
        EXPECT_FALSE(Velotra::COM::IsInitialized());
        EXPECT_EQ(VELO_E_INTERNAL, Operation([] { RaisingFunction(); }));
        EXPECT_FALSE(Velotra::COM::IsInitialized());
    });
}

TEST(ComIsInitialized, ProbesWithoutChangingTheApartment)
{
    VqxTest::OnNewThread([] {
        EXPECT_FALSE(Velotra::COM::IsInitialized());
        // The probe left no apartment behind: this is the first initialisation.
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        EXPECT_TRUE(Velotra::COM::IsInitialized());
        CoUninitialize();
    });
    VqxTest::OnNewThread([] {
        VqxTest::ComApartment sta(COINIT_APARTMENTTHREADED);
        EXPECT_TRUE(Velotra::COM::IsInitialized());
        // The repeated probe shows that the first one did not undo the apartment that sta holds.
        EXPECT_TRUE(Velotra::COM::IsInitialized());
    });
}

} // namespace
