// The exception object: construction kinds, the raise forms, the
// replacement of non-failure codes, arguments, locations and full texts.
#include "commontestsupport.h"

#include "diagnostics/errorinfo.h"
#include "diagnostics/errortext.h"
#include "diagnostics/threadlasterror.h"
#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"
#include "text/textconversion.h"

#include <afxexception.h>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

using Velotra::CVeloException;
using VqxTest::FunctionLine;
using VqxTest::OnNewThread;
using VqxTest::Raised;

namespace
{

const wchar_t kSuccessReplacement[] =
    L"An API call failed but returned success (S_OK, S_FALSE, ERROR_SUCCESS) or did not call "
    L"SetLastError or SetErrorInfo to clarify the problem cause.";

// The code depends on how the object is made. Resource id 513 is 0x201 and gives 0x80430201, and
// the boost system error 5 takes its Win32 form 0x80070005, while a boost code of 0 stays 0. A
// null text becomes "0" and the number 42 becomes "42". Templates keep their %1 because no
// arguments are supplied.
TEST(VeloException, ConstructionKindsSetCodeAndDescription)
{
    CException* mfcError = new CException();
    struct Case
    {
        const char* name;
        CVeloException exception;
        HRESULT hr;
        std::wstring description;
    } cases[] = {
        {"text", CVeloException::FromText(L"plain text"), VELO_E_FAIL, L"plain text"},
        {"number for text", CVeloException::FromText(42), VELO_E_FAIL, L"42"},
        {"null text", CVeloException::FromText(static_cast<const wchar_t*>(nullptr)), VELO_E_FAIL, L"0"},
        {"internal", CVeloException::InternalError(L"tmpl %1"), VELO_E_INTERNAL, L"tmpl %1"},
        {"resource", CVeloException::FromResourceId(513), static_cast<HRESULT>(0x80430201), L"Resource message %1"},
        {"std", CVeloException::FromStdException(std::runtime_error("std text")), VELO_E_FAIL, L"std text"},
        {"mfc", CVeloException::FromMfcException(mfcError), VELO_E_FAIL, L"Unexpected AFX::CException object caught."},
        {"boost",
         CVeloException::FromSystemError(
             boost::system::system_error(5, boost::system::system_category(), "boost text")),
         static_cast<HRESULT>(0x80070005),
         Velotra::Text::FromCodePage(
             boost::system::system_error(5, boost::system::system_category(), "boost text").what(), CP_ACP)},
        {"boost code 0",
         CVeloException::FromSystemError(boost::system::system_error(0, boost::system::generic_category(), "zero")), 0,
         Velotra::Text::FromCodePage(boost::system::system_error(0, boost::system::generic_category(), "zero").what(),
                                     CP_ACP)},
    };
    // The MFC object is gone before the checks below, so the stored description must not depend on
    // it.
    mfcError->Delete();
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.hr, c.exception.GetHResult()) << c.name;
        EXPECT_EQ(c.description, c.exception.GetDescription(false)) << c.name;
        EXPECT_FALSE(c.exception.HasSource()) << c.name;
        EXPECT_EQ(c.description, c.exception.GetFullText()) << c.name;
    }
}

// Id 0 gives code 0, the other ids below 512 (negative ones too) are raised to 0x200, and ids
// above 65535 are held at 0xFFFF. Ids in between are taken over as they are: 38021 is 0x9485,
// hence 0x80439485.
TEST(VeloException, ResourceIdsGiveCodesOfTheLibraryFacility)
{
    const std::pair<int, HRESULT> cases[] = {
        {0, 0x80430000},  {1, 0x80430200},     {512, 0x80430200},   {513, 0x80430201},
        {-5, 0x80430200}, {65535, 0x8043FFFF}, {70000, 0x8043FFFF}, {38021, 0x80439485},
    };
    for (const auto& [id, hr] : cases)
        EXPECT_EQ(hr, CVeloException::HResultFromResourceId(id)) << id;
}

TEST(VeloException, ResourceIdWithoutStringRaisesTheNotFoundError)
{
    // Id 0 is never looked up.
    const auto e = Raised([] { (void)CVeloException::FromResourceId(0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(VELO_E_INTERNAL, e->GetHResult());
    // The prefix is 38 characters long, exactly the expected text; whatever follows the word
    // locale is not compared.
    EXPECT_EQ(L"Resource string 0 not found for locale", e->GetDescription(false).substr(0, 38));
    // The location names the string lookup, which shows that the error comes from there and not
    // from the factory that was called.
    EXPECT_NE(std::wstring::npos, e->GetSource().find(FunctionLine(L"Velotra::Text::LoadStringResource")));
}

TEST(VeloException, ThrowReplacesCodesThatAreNoFailure)
{
    // Both values count as success for COM, so raising them as they are would give the catcher an
    // exception that says nothing failed.
    for (HRESULT hr : {S_OK, S_FALSE})
    {
        CVeloException first = CVeloException::FromHResult(hr);
        // This source must not survive: the replacement is a new error whose location is Throw
        // itself.
        first.SetSource(L"first source");
        const auto e = Raised([&] { first.Throw(); });
        ASSERT_TRUE(e) << hr;
        EXPECT_EQ(VELO_E_FAIL, e->GetHResult());
        EXPECT_EQ(kSuccessReplacement, e->GetDescription(false));
        EXPECT_EQ(FunctionLine(L"Velotra::CVeloException::Throw"), VqxTest::FirstLine(e->GetSource()));
    }
}

TEST(VeloException, FailedWin32CallRaisesTheRememberedLastError)
{
    // Last errors 0 and 1 both end in the replacement text; 1 is also the value of S_FALSE. Access
    // denied is 5 and becomes 0x80070005.
    struct Case
    {
        DWORD lastError;
        HRESULT hr;
    } cases[] = {{0, VELO_E_FAIL}, {1, VELO_E_FAIL}, {ERROR_ACCESS_DENIED, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)}};
    for (const Case& c : cases)
    {
        // Each case gets its own thread because a non-zero last error stays remembered per thread.
        // On a shared thread, a code left by earlier work could be reported for the case that sets
        // 0.
        OnNewThread([&] {
            SetLastError(c.lastError);
            const auto e = Raised([] { VELO_CHECK_WIN32(false); });
            ASSERT_TRUE(e);
            EXPECT_EQ(c.hr, e->GetHResult()) << c.lastError;
            if (c.hr == VELO_E_FAIL)
            {
                EXPECT_EQ(kSuccessReplacement, e->GetDescription(false));
            }
        });
    }
}

TEST(VeloException, ThreadLastErrorKeepsTheLastNonZeroValuePerThread)
{
    OnNewThread([] {
        SetLastError(0);
        EXPECT_EQ(0u, Velotra::GetThreadLastError());
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, Velotra::GetThreadLastError());
        // Clearing the Windows value does not clear the remembered one, so the code 2 from above
        // is still returned.
        SetLastError(0);
        EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, Velotra::GetThreadLastError());
        // The outer thread is still alive and remembers its code here, so reading 0 shows that the
        // memory is not shared between threads.
        OnNewThread([] {
            SetLastError(0);
            EXPECT_EQ(0u, Velotra::GetThreadLastError());
        });
    });
}

TEST(VeloException, ThreadLastErrorDiesWithItsThread)
{
    // Thread ids are reused: a thread that gets a dead thread's id must not
    // read its code, and a failed call that left 0 is the "returned success"
    // replacement, not the dead thread's access denied.
    DWORD deadThread = 0;
    OnNewThread([&] {
        deadThread = GetCurrentThreadId();
        SetLastError(ERROR_ACCESS_DENIED);
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, Velotra::GetThreadLastError());
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError()) << "the pending error is left alone";
    });
    bool reused = false;
    // Windows decides which thread gets an old id, so up to 1000 threads are tried, and those with
    // a different id return without checking anything.
    for (int attempt = 0; attempt < 1000 && !reused; ++attempt)
    {
        OnNewThread([&] {
            if (GetCurrentThreadId() != deadThread)
                return;
            reused = true;
            SetLastError(0);
            const auto e = Raised([] { VELO_CHECK_WIN32(false); });
            ASSERT_TRUE(e);
            EXPECT_EQ(VELO_E_FAIL, e->GetHResult());
            EXPECT_EQ(kSuccessReplacement, e->GetDescription(false));
            EXPECT_EQ(0u, Velotra::GetThreadLastError());
        });
    }
    // Without a reused id the important checks never ran, so the test reports itself as skipped
    // instead of passed.
    if (!reused)
        GTEST_SKIP() << "no new thread got the id " << deadThread << " again";
}

TEST(VeloException, SetSourceKeepsTheFirstSource)
{
    CVeloException e = CVeloException::FromText(L"x");
    // A null source is stored as "0", like a null text, and it counts as the first source. The
    // second call therefore changes nothing.
    e.SetSource(static_cast<const wchar_t*>(nullptr)).SetSource(L"second");
    EXPECT_TRUE(e.HasSource());
    EXPECT_EQ(L"0", e.GetSource());
}

TEST(VeloException, WithArgsReplacesMessageAndArgumentsAndKeepsTheTemplate)
{
    CVeloException e = CVeloException::FromText(L"a\r\nb %1 %2");
    e.SetSource(L"S");
    e.WithArgs(L"one", 7);
    // With a source set, the full text adds the code line, the source and one line per argument.
    // Facility 67 is the 0x43 in 0x80430000. The CR LF of the template has become a single LF.
    EXPECT_EQ(L"a\nb one 7\nHResult: 0x80430000, Facility: 67 (Velotra), Code: 0\nS\nArg1: 'one'\nArg2: '7'",
              e.GetFullText());
    // The second call must format the original template again. Had the first result replaced it,
    // no inserts would be left and "one 7" would remain.
    e.WithArgs(L"x", static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(L"a\nb x 0\nHResult: 0x80430000, Facility: 67 (Velotra), Code: 0\nS\nArg1: 'x'\nArg2: '0'",
              e.GetFullText());
    EXPECT_EQ(L"a\nb x 0", e.GetDescription(false));
}

TEST(VeloException, TemplateWithMoreInsertsThanArgumentsRaisesTheFormattingError)
{
    // Two arguments cannot fill %3, so the caller receives an error about the formatting, not the
    // internal error it was building. The template is quoted with its inserts unfilled, so it can
    // be found in the code.
    const auto e = Raised([] { CVeloException::InternalError(L"%1 %2 %3").WithArgs(L"a", L"b"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(
        L"Insufficient number of arguments or incorrect\nargument types for the FormatMessage string:\n\n   '%1 %2 %3'",
        e->GetDescription(false));
}

TEST(VeloException, FullTextWithoutSourceIsTheMessageAlone)
{
    CVeloException e = CVeloException::FromText(L"m %1");
    // Arguments alone do not lengthen the text: without a source, the code line and the Arg lines
    // are left out, even when GetDescription is asked for the long form.
    e.WithArgs(L"v");
    EXPECT_EQ(L"m v", e.GetFullText());
    EXPECT_EQ(L"m v", e.GetDescription(true));
}

TEST(VeloException, FormatLocationGivesThreeLinesAndKeepsTheLastError)
{
    SetLastError(1234);
    const std::wstring location =
        CVeloException::FormatLocation("CVqxChangeDetection::CheckInputType", "dir\\P.cpp", 314);
    // Read directly after the call, before other code can change it. A location is formatted while
    // an error is being raised, and a changed last error would make the raise report the wrong
    // cause.
    EXPECT_EQ(1234u, GetLastError());
    // The first two lines end in three blanks before the line break. They are part of the format,
    // and the pattern in the next test expects them too.
    EXPECT_EQ(L"Function: 'CVqxChangeDetection::CheckInputType()'   \nFile: 'dir\\P.cpp'   \nLine: 314", location);
}

// A condition check with explanation raised where the publisher finds no COM.
TEST(VeloException, WorkedExampleGivesItsElevenLines)
{
    // COM is initialised per thread, so a new thread that never did so makes the condition fail.
    OnNewThread([] {
        const auto e = Raised([] { Velotra::Exception::SetErrorInfoDescription(L"D", L"source", 1); });
        ASSERT_TRUE(e);
        const std::string what = e->what();
        // A pattern is needed because the folder and the line number of errorinfo.cpp vary; the
        // rest is fixed text. Code 17219 is 0x4343, the low half of 0x80434343.
        const std::regex expected("This condition is false:\n"
                                  "\n"
                                  "   'COM::IsInitialized\\(\\)'\n"
                                  "\n"
                                  "Explanation: D\n"
                                  "HResult: 0x80434343, Facility: 67 \\(Velotra\\), Code: 17219\n"
                                  "Function: 'Velotra::Exception::SetErrorInfoDescription\\(\\)'   \n"
                                  "File: '[^']*errorinfo\\.cpp'   \n"
                                  "Line: [0-9]+\n"
                                  "Arg1: 'COM::IsInitialized\\(\\)'\n"
                                  "Arg2: 'D'");
        EXPECT_TRUE(std::regex_match(what, expected)) << what;
        const std::wstring lines1to5 = L"This condition is false:\n\n   'COM::IsInitialized()'\n\nExplanation: D";
        EXPECT_EQ(lines1to5, e->GetDescription(false));
        // The long description sets the code line off with a blank line before and after it, where
        // what() uses single line breaks. The source and argument lines are the same in both.
        EXPECT_EQ(lines1to5 + L"\n\nHResult: 0x80434343, Facility: 67 (Velotra), Code: 17219\n\n" + e->GetSource() +
                      L"\nArg1: 'COM::IsInitialized()'\nArg2: 'D'",
                  e->GetDescription(true));
    });
}

TEST(VeloException, WhatIsUtf8)
{
    CVeloException e = CVeloException::FromText(L"caf\u00e9");
    e.SetSource(L"\u20ac");
    // Description and source are both converted: U+00E9 takes the two bytes C3 A9 and U+20AC the
    // three bytes E2 82 AC.
    EXPECT_STREQ("caf\xc3\xa9\nHResult: 0x80430000, Facility: 67 (Velotra), Code: 0\n\xe2\x82\xac", e.what());
}

TEST(VeloException, RaiseFormsCarryTheirTemplatesAndLocation)
{
    // The expected message quotes this variable's name, so renaming it breaks the pointer case.
    const void* nullPointer = nullptr;
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        HRESULT hr;
        std::wstring message;
    } cases[] = {
        {"message", [] { VELO_THROW(L"plain"); }, VELO_E_FAIL, L"plain"},
        {"message id", [] { VELO_THROW(513); }, static_cast<HRESULT>(0x80430201), L"Resource message %1"},
        {"message args", [] { VELO_THROW_ARGS(L"%1-%2-%3", L"a", L"b", 3); }, VELO_E_FAIL, L"a-b-3"},
        {"check", [] { VELO_CHECK(1 + 1 == 3); }, VELO_E_INTERNAL, L"This condition is false:\n\n   '1 + 1 == 3'"},
        {"check explain", [] { VELO_CHECK_EXPLAIN(false, L"why"); }, VELO_E_INTERNAL,
         L"This condition is false:\n\n   'false'\n\nExplanation: why"},
        {"pointer", [&] { VELO_CHECK_POINTER(nullPointer); }, VELO_E_INTERNAL,
         L"This pointer is NULL:\n\n   'nullPointer'"},
        {"hresult", [] { VELO_THROW_IF_FAILED(E_UNEXPECTED); }, E_UNEXPECTED, Velotra::GetErrorText(E_UNEXPECTED)},
    };
    for (const Case& c : cases)
    {
        const auto e = Raised(c.raise);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(c.hr, e->GetHResult()) << c.name;
        EXPECT_EQ(c.message, e->GetDescription(false)) << c.name;
        EXPECT_TRUE(e->HasSource()) << c.name;
        // The location must be the place where the macro stands, not a helper behind it. The
        // expected name contains the suite and test names, so renaming the test means changing
        // this string; it has no lambda part although the macros sit in lambdas.
        EXPECT_EQ(FunctionLine(
                      L"`anonymous-namespace'::VeloException_RaiseFormsCarryTheirTemplatesAndLocation_Test::TestBody"),
                  VqxTest::FirstLine(e->GetSource()))
            << c.name;
    }
    // S_FALSE is not a failure to this check, so nothing is raised. That differs from Throw, which
    // replaces the same code with an error.
    EXPECT_FALSE(Raised([] { VELO_THROW_IF_FAILED(S_FALSE); }));
}

TEST(VeloException, DestructionIsObservable)
{
    std::wstring seen;
    const auto previous = Velotra::OnExceptionDestroyed;
    // The hook is shared by all exceptions and captures a local by reference, so it must be taken
    // out again before this test returns.
    Velotra::OnExceptionDestroyed = [&](CVeloException& e) { seen = e.GetDescription(false); };
    {
        // The inner scope ends the exception's life while the hook is installed, and its
        // description must still be readable at that moment.
        CVeloException e = CVeloException::FromText(L"observed");
    }
    Velotra::OnExceptionDestroyed = previous;
    EXPECT_EQ(L"observed", seen);
}

} // namespace
