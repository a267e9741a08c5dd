/*
 * Runs g_VqxRegisterFilter against the system's filter categories and checks the entries it makes,
 * the entries it removes and the COM error object it leaves on failure. Each call goes through a
 * helper that first copies a registration record into the module's global, because the function
 * itself is given just a flag. The fixture initialises COM on the test thread and afterwards
 * removes entries that a stopped test left behind. The last test does without the fixture, since
 * it needs a thread on which COM was not initialised.
 */
#include "vqxregister.h"

#include "vqxinterfaces.h"
#include "categoryentries.h"
#include "uniqueresource.h"

#include <dshow.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

// The module's registration record; each test enters a test filter of its own.
VqxFilterRegistration g_VqxFilterRegistration{};

namespace
{

// The record travels through the global, so it has to be assigned before the call. It also stays
// there afterwards, which is why a removal passes a full record again.
HRESULT RegisterAs(const VqxFilterRegistration& filter, BOOL registerFilter)
{
    g_VqxFilterRegistration = filter;
    return g_VqxRegisterFilter(registerFilter);
}

using Microsoft::WRL::ComPtr;

// A filter of the tests' own, so that the product's entry stays untouched.
constexpr CLSID kTestFilter = {0x21E6588B, 0xFE02, 0x49FD, {0x91, 0xF5, 0xE5, 0xA3, 0x58, 0x62, 0x13, 0x80}};
// A second identity in the same category shows that removing one filter leaves its neighbour
// alone.
constexpr CLSID kOtherTestFilter = {0xB3B39C35, 0x80E1, 0x47C7, {0x9E, 0x6D, 0x93, 0xD3, 0xB2, 0xB4, 0x5B, 0xB4}};

// Owns copies of the texts, because the BSTRs they come from are freed when TakeErrorInfo returns.
struct PublishedError
{
    std::wstring description;
    std::wstring source;
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call without a new
// failure gives nullopt.
std::optional<PublishedError> TakeErrorInfo()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return std::nullopt;
    // A null BSTR is a valid empty string, but a std::wstring must not be built from a null
    // pointer, hence the fallback to L"" below.
    Velotra::UniqueBstr description;
    Velotra::UniqueBstr source;
    info->GetDescription(description.Put());
    info->GetSource(source.Put());
    return PublishedError{description ? description.Get() : L"", source ? source.Get() : L""};
}

class FilterRegistration : public testing::Test
{
protected:
    // S_FALSE would mean that COM was already initialised on this thread, so the tests insist on
    // S_OK.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override
    {
        // An ASSERT that fails leaves a test early with its entries still registered. All four
        // pairs of category and filter are tried, and absent ones are skipped because removing
        // them would fail. COM is given up last, as these calls need it.
        for (const CLSID& category : {CLSID_VqxTransformFilterCategory, CLSID_VqxSourceFilterCategory})
            for (const CLSID& filter : {kTestFilter, kOtherTestFilter})
                if (!EntriesOf(category, filter).empty())
                    RegisterAs({filter, L"", category, L"", 0}, FALSE);
        CoUninitialize();
    }
};

TEST_F(FilterRegistration, EntersTheFilterInItsCategoryAndRemovesIt)
{
    struct
    {
        CLSID category;
        LPCWSTR description;
    } const cases[] = {
        {CLSID_VqxTransformFilterCategory, L"Velotra Transform Filter"},
        {CLSID_VqxSourceFilterCategory, L"Velotra Source Filter"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "category " << GuidText(c.category).c_str());
        // MERIT_DO_NOT_USE keeps automatic graph building from choosing the test filter while it
        // is registered.
        const VqxFilterRegistration filter{kTestFilter, L"Velotra Registration Test", c.category, L"RegistrationTest",
                                           MERIT_DO_NOT_USE};
        ASSERT_EQ(RegisterAs(filter, TRUE), S_OK);

        std::vector<Entry> entries = EntriesOf(c.category, kTestFilter);
        // This has to stop the test on a mismatch, because entries[0] is read next.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].friendlyName, L"Velotra Registration Test");
        EXPECT_EQ(entries[0].shortName, L"RegistrationTest");
        EXPECT_EQ(CategoryDescription(c.category), c.description);

        // Registering again keeps one entry.
        ASSERT_EQ(RegisterAs(filter, TRUE), S_OK);
        EXPECT_EQ(EntriesOf(c.category, kTestFilter).size(), 1u);

        ASSERT_EQ(RegisterAs(filter, FALSE), S_OK);
        EXPECT_TRUE(EntriesOf(c.category, kTestFilter).empty());
    }
}

TEST_F(FilterRegistration, RemovesOnlyTheNamedFilter)
{
    // The two records share the category and differ in CLSID and names, so a removal that went by
    // category alone would be caught.
    const VqxFilterRegistration first{kTestFilter, L"Velotra Registration Test", CLSID_VqxTransformFilterCategory,
                                      L"First", MERIT_DO_NOT_USE};
    const VqxFilterRegistration second{kOtherTestFilter, L"Velotra Registration Test 2",
                                       CLSID_VqxTransformFilterCategory, L"Second", MERIT_DO_NOT_USE};
    ASSERT_EQ(RegisterAs(first, TRUE), S_OK);
    ASSERT_EQ(RegisterAs(second, TRUE), S_OK);
    ASSERT_EQ(RegisterAs(first, FALSE), S_OK);

    EXPECT_TRUE(EntriesOf(CLSID_VqxTransformFilterCategory, kTestFilter).empty());
    std::vector<Entry> entries = EntriesOf(CLSID_VqxTransformFilterCategory, kOtherTestFilter);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].shortName, L"Second");
}

TEST_F(FilterRegistration, ReportsAFailureWithItsLocationOnTheErrorObject)
{
    // Removing an entry that is not there fails as the filter mapper says.
    const VqxFilterRegistration absent{kTestFilter, L"Velotra Registration Test", CLSID_VqxTransformFilterCategory,
                                       L"Absent", MERIT_DO_NOT_USE};
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)), S_OK);
    // The expected code comes from the mapper itself, called with the same category, name and
    // CLSID, so no particular HRESULT is written into the test.
    const HRESULT expected = mapper->UnregisterFilter(&absent.category, absent.friendlyName, absent.clsid);
    ASSERT_TRUE(FAILED(expected));
    // The direct call may have left an error object of its own. Clearing it ensures that what is
    // read below was published by RegisterAs.
    SetErrorInfo(0, nullptr);

    EXPECT_EQ(RegisterAs(absent, FALSE), expected);
    const std::optional<PublishedError> error = TakeErrorInfo();
    ASSERT_TRUE(error);
    EXPECT_NE(error->source.find(L"g_VqxRegisterFilter"), std::wstring::npos) << error->source;
    EXPECT_NE(error->source.find(L"vqxregister"), std::wstring::npos) << error->source;
    EXPECT_FALSE(error->description.empty());
}

TEST(FilterRegistrationWithoutCom, FailsWithoutInitialisingCom)
{
    // A thread of its own, on which COM is not initialised: the mapper cannot
    // be created, and the function must not initialise COM to get one.
    HRESULT result = S_OK;
    // Both results are written on the other thread and read after join, so they need no lock.
    HRESULT initialiseAfterwards = S_OK;
    std::thread([&] {
        result = RegisterAs(
            {kTestFilter, L"Velotra Registration Test", CLSID_VqxTransformFilterCategory, L"NoCom", MERIT_DO_NOT_USE},
            TRUE);
        // Probes the state the function left behind: the first initialisation of a thread gives
        // S_OK. A successful call, S_FALSE included, must be balanced by CoUninitialize.
        initialiseAfterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(initialiseAfterwards))
            CoUninitialize();
    }).join();
    EXPECT_EQ(result, CO_E_NOTINITIALIZED);
    EXPECT_EQ(initialiseAfterwards, S_OK); // S_FALSE would mean COM was left initialised
}

} // namespace
