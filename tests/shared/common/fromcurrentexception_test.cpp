// Converting whatever was thrown into a CVeloException, row by row.
#include "commontestsupport.h"

#include "diagnostics/emergencymemoryreserve.h"
#include "diagnostics/errortext.h"
#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"
#include "text/textconversion.h"

#include <afxmemoryexception.h>
#include <atlexception.h>

#include <boost/system/system_error.hpp>
#include <comdef.h>
#include <gsl/narrow>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using Velotra::CVeloException;

namespace
{

// Throws one exception of each kind and checks the HRESULT, description and source of the
// CVeloException made from it. Convert is the common path: it runs the throwing call and converts
// inside the handler with a fixed location, so the expected sources are constant. The last test
// converts in its own handler instead, to check the location that VELO_HERE supplies. The
// emergency reserve is shared by the whole process, so its initial state is recorded before any
// test can release it.
CVeloException Convert(const std::function<void()>& raise)
{
    try
    {
        raise();
    }
    catch (...)
    {
        // The conversion has to happen inside the handler, because the current exception exists
        // only there.
        return CVeloException::FromCurrentException("Op::Run", "op.cpp", 99);
    }
    // Reached only if the call returns normally; the empty exception just lets the test go on and
    // report.
    ADD_FAILURE() << "nothing thrown";
    return CVeloException::FromText(L"");
}

// The location passed by Convert as it should be rendered, with "()" added to the function name
// and three blanks before each line break.
const std::wstring kOperationLocation = L"Function: 'Op::Run()'   \nFile: 'op.cpp'   \nLine: 99";

// what() is narrow text, so the expected value is widened with the thread's ANSI code page.
std::wstring AnsiWhat(const std::exception& e)
{
    return Velotra::Text::FromCodePage(e.what(), CP_THREAD_ACP);
}

TEST(FromCurrentException, ConvertsEveryKindInOrder)
{
    // Clears the thread's COM error object, so that a description left by earlier code cannot turn
    // up in the HRESULT and _com_error rows.
    SetErrorInfo(0, nullptr);
    // This exception already has a source, which must survive the conversion and not be replaced
    // by the operation's location.
    CVeloException located = CVeloException::FromText(L"raised elsewhere");
    located.SetSource(L"elsewhere");
    const boost::system::system_error boost5(5, boost::system::system_category(), "denied");
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        // A thrown int is taken as a resource id: 513 is 0x201, which gives 0x80430201 with
        // facility 0x43. Boost code 12 counts as out of memory in both categories, while another
        // code such as 5 becomes a Win32 HRESULT.
        HRESULT hr;
        std::wstring message;
        std::wstring source; // empty: no source at all
    } cases[] = {
        {"MFC memory", [] { AfxThrowMemoryException(); }, E_OUTOFMEMORY, L"Out of memory - CMemoryException(MFC)",
         kOperationLocation},
        {"ATL memory", [] { AtlThrow(E_OUTOFMEMORY); }, E_OUTOFMEMORY, L"Out of memory - AtlException",
         kOperationLocation},
        {"ATL other", [] { AtlThrow(E_ACCESSDENIED); }, E_ACCESSDENIED, Velotra::GetErrorText(E_ACCESSDENIED),
         kOperationLocation},
        {"boost 12 generic", [] { throw boost::system::system_error(12, boost::system::generic_category()); },
         E_OUTOFMEMORY, L"Out of memory - Boost", kOperationLocation},
        {"boost 12 system", [] { throw boost::system::system_error(12, boost::system::system_category()); },
         E_OUTOFMEMORY, L"Out of memory - Boost", kOperationLocation},
        {"boost other", [&] { throw boost5; }, HRESULT_FROM_WIN32(5), AnsiWhat(boost5), kOperationLocation},
        {"CVeloException", [&] { throw located; }, VELO_E_FAIL, L"raised elsewhere", L"elsewhere"},
        {"HRESULT", [] { throw HRESULT(E_NOTIMPL); }, E_NOTIMPL, Velotra::GetErrorText(E_NOTIMPL), L""},
        {"HRESULT 0", [] { throw HRESULT(0); }, 0, L"", L""},
        {"_com_error", [] { throw _com_error(E_POINTER); }, E_POINTER, Velotra::GetErrorText(E_POINTER), L""},
        {"wide text", [] { throw L"wide text"; }, VELO_E_FAIL, L"wide text", kOperationLocation},
        {"int", [] { throw 513; }, static_cast<HRESULT>(0x80430201), L"Resource message %1", kOperationLocation},
        {"std", [] { throw std::logic_error("logic"); }, VELO_E_FAIL, L"logic", kOperationLocation},
        {"narrowing", [] { (void)gsl::narrow<int>(1LL << 40); }, VELO_E_FAIL, AnsiWhat(gsl::narrowing_error()),
         kOperationLocation},
        {"MFC", [] { throw new CException(); }, VELO_E_FAIL, L"Unexpected AFX::CException object caught.",
         kOperationLocation},
    };
    for (const Case& c : cases)
    {
        const CVeloException e = Convert(c.raise);
        EXPECT_EQ(c.hr, e.GetHResult()) << c.name;
        EXPECT_EQ(c.message, e.GetDescription(false)) << c.name;
        // GetSource gives an empty text when there is no source, so the text alone could not tell
        // a missing source from an empty one.
        EXPECT_EQ(!c.source.empty(), e.HasSource()) << c.name;
        EXPECT_EQ(c.source, e.GetSource()) << c.name;
    }
}

TEST(FromCurrentException, UnknownKindsDoNotEscape)
{
    const CVeloException e = Convert([] { throw 2.5; });
    // A double matches none of the rows above. Only a failure code and the location are required,
    // not a particular text.
    EXPECT_LT(e.GetHResult(), 0);
    EXPECT_EQ(kOperationLocation, e.GetSource());
}

TEST(FromCurrentException, FailureWhileConvertingIsTheResult)
{
    // Resource id 0 has no string: the lookup's own error comes back.
    const CVeloException e = Convert([] { throw 0; });
    EXPECT_EQ(VELO_E_INTERNAL, e.GetHResult());
    // The source names the lookup that failed, not Op::Run, which shows that the inner error
    // replaced the conversion's result.
    EXPECT_NE(std::wstring::npos, e.GetSource().find(L"Velotra::Text::LoadStringResource"));
}

// Records whether the reserve is held before the first test runs.
class ReserveWitness : public ::testing::Environment
{
public:
    // GoogleTest runs environments before the first test, so the value does not depend on test
    // order.
    void SetUp() override { heldAtStart = Velotra::EmergencyMemoryReserve::Instance().IsHeld(); }
    static inline bool heldAtStart = false;
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const g_reserveWitness =
    ::testing::AddGlobalTestEnvironment(new ReserveWitness);

TEST(FromCurrentException, BadAllocReleasesTheReserveOnce)
{
    auto& reserve = Velotra::EmergencyMemoryReserve::Instance();
    EXPECT_TRUE(ReserveWitness::heldAtStart) << "held from load until the first out-of-memory";
    // The second round converts with the reserve already gone and must give the same result.
    for (int round = 0; round < 2; ++round)
    {
        const CVeloException e = Convert([] { throw std::bad_alloc(); });
        EXPECT_EQ(E_OUTOFMEMORY, e.GetHResult());
        EXPECT_EQ(L"Out of memory - bad_alloc(STD)", e.GetDescription(false));
        EXPECT_EQ(kOperationLocation, e.GetSource());
        EXPECT_FALSE(reserve.IsHeld());
    }
}

TEST(FromCurrentException, LocationComesFromTheSite)
{
    try
    {
        throw L"x";
    }
    catch (...)
    {
        const CVeloException e = CVeloException::FromCurrentException(VELO_HERE);
        // GoogleTest turns each test into a class named Suite_Name_Test with a TestBody method,
        // and that is the function seen here. Renaming the test changes this text.
        EXPECT_EQ(VqxTest::FunctionLine(
                      L"`anonymous-namespace'::FromCurrentException_LocationComesFromTheSite_Test::TestBody"),
                  VqxTest::FirstLine(e.GetSource()));
    }
}

} // namespace
