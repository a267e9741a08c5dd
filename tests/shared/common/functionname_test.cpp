// Qualified function names as locations show them, derived from the
// compiler's signatures.
#include "diagnostics/functionname.h"
#include "diagnostics/veloraise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Checks QualifiedFunctionName in two passes. The first feeds it fixed signature strings that
// cover the awkward forms; the second takes names through VELO_HERE from real functions, so a
// change in the compiler's signature format shows up there even while the fixed strings still
// pass.
struct SignatureCase
{
    const char* pretty;
    const char* expected;
};

TEST(QualifiedFunctionName, DerivesTheQualifiedNameFromTheSignature)
{
    // Return type, parameters and qualifiers are dropped. Class template parameters are filled in
    // from the "with" list, where a semicolon separates the entries, so the comma in std::map<int,
    // int> belongs to the type. A function's own template arguments disappear, as in "tf", and
    // lambdas are cut back to the function around them. Operator names may themselves contain
    // brackets, angle signs or blanks.
    const SignatureCase cases[] = {
        {"void plain(int)", "plain"},
        {"HRESULT CVqxChangeDetection::CheckInputType(const CMediaType*)", "CVqxChangeDetection::CheckInputType"},
        {"CLibrary::CLibrary(const std::wstring&)", "CLibrary::CLibrary"},
        {"CLibrary::~CLibrary()", "CLibrary::~CLibrary"},
        {"std::wstring Velotra::{anonymous}::GetFormatStringFromResourceDLL(HRESULT)",
         "Velotra::`anonymous-namespace'::GetFormatStringFromResourceDLL"},
        {"std::wstring {anonymous}::FormatStringV(bool, Velotra::TextOrId, const FormatArg*, size_t)",
         "`anonymous-namespace'::FormatStringV"},
        {"void CLibrary::m() const &", "CLibrary::m"},
        {"T tf(T) [with T = int]", "tf"},
        {"std::vector<T> TC<T>::g(int) [with T = int]", "TC<int>::g"},
        {"void TC<T>::h(U) [with U = double; T = std::map<int, int>]", "TC<std::map<int, int>>::h"},
        {"bool CLibrary::operator==(const CLibrary&) const", "CLibrary::operator=="},
        {"bool CLibrary::operator<(int)", "CLibrary::operator<"},
        {"CLibrary& CLibrary::operator<<(int)", "CLibrary::operator<<"},
        {"int* CLibrary::operator->()", "CLibrary::operator->"},
        {"void CLibrary::operator()()", "CLibrary::operator()"},
        {"static void* CLibrary::operator new(size_t)", "CLibrary::operator new"},
        {"CLibrary::operator const char*()", "CLibrary::operator const char*"},
        {"{anonymous}::globalAnon()::<lambda()>", "`anonymous-namespace'::globalAnon"},
        {"{anonymous}::globalAnon()::<lambda()>::<lambda(int)>", "`anonymous-namespace'::globalAnon"},
        {"CLibrary::m() const &::<lambda()>", "CLibrary::m"},
        {"tf<int>(int)::<lambda()>", "tf"},
        {"void call(F) [with F = main()::<lambda()>]", "call"},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(c.expected, Velotra::QualifiedFunctionName(c.pretty)) << c.pretty;
}

} // namespace

// The same derivation applied to what this compiler really produces.
namespace Outer
{
struct Widget
{
    std::string Method() const { return VELO_HERE.Function(); }
    std::string FromLambda()
    {
        // Two nested lambdas, both run at once, must still report the method that contains them.
        auto inner = [this] { return [] { return VELO_HERE.Function(); }(); };
        return inner();
    }
    // The operator has to return bool, so it compares its own name inside and the test only checks
    // for true.
    bool operator==(const Widget&) const { return VELO_HERE.Function() == "Outer::Widget::operator=="; }
};
template <class T>
struct Box
{
    // The signature speaks of Box<T>; the expected name has the actual argument in its place.
    static std::string Get() { return VELO_HERE.Function(); }
};
} // namespace Outer

namespace
{

std::string InUnnamedNamespace()
{
    // The compiler's marker for the unnamed namespace must come out as `anonymous-namespace'.
    return VELO_HERE.Function();
}

TEST(QualifiedFunctionName, MatchesTheCompilersSignatures)
{
    EXPECT_EQ("Outer::Widget::Method", Outer::Widget().Method());
    EXPECT_EQ("Outer::Widget::FromLambda", Outer::Widget().FromLambda());
    EXPECT_TRUE(Outer::Widget() == Outer::Widget());
    EXPECT_EQ("Outer::Box<int>::Get", Outer::Box<int>::Get());
    EXPECT_EQ("`anonymous-namespace'::InUnnamedNamespace", InUnnamedNamespace());
}

} // namespace
