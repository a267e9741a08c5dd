// The page in German: a process whose stored display language is German
// (HKCU\SOFTWARE\Velotra\Locale "LCID"), activated on another thread than
// the page's window thread, as a frame's thread is. Run on its own (the
// activated language stays for the process) in a prefix of its own.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pagetestsupport.h"

using Microsoft::WRL::ComPtr;
using namespace PageTest;

namespace
{

constexpr wchar_t kLocaleKey[] = L"SOFTWARE\\Velotra\\Locale";

class GermanPropertyPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        const DWORD german = 0x0407;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetKeyValueW(HKEY_CURRENT_USER, kLocaleKey, L"LCID", REG_DWORD, &german, sizeof(german)));
        // Both modules activate the language on the thread that first uses
        // them (the filter module while it loads): another thread than this
        // one, which the page's window then runs on. They stay loaded, and
        // their activated language with them.
        std::thread([this] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            {
                ComPtr<IPropertyPage> page;
                EXPECT_EQ(S_OK,
                          CoCreateInstance(CLSID_VqxPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page)));
                ComPtr<IBaseFilter> filter;
                EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_PPV_ARGS(&filter)));
                for (const wchar_t* name : {L"VqxComponents.dll", L"VqxChangeDetection.dll"})
                    m_modules.push_back(LoadLibraryW(name));
                EXPECT_EQ(LANG_GERMAN, PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())));
            }
            CoUninitialize();
        }).join();
    }
    void TearDown() override
    {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kLocaleKey, L"LCID");
        CoUninitialize();
        for (const HMODULE module : m_modules)
            FreeLibrary(module);
    }

    std::vector<HMODULE> m_modules;

    // This thread is the page's window thread: a page that blocks it hangs the test.
    Watchdog m_watchdog{90000, "the German property page test"};
};

TEST_F(GermanPropertyPageTest, TextsAreGermanOnAWindowThreadThatDidNotActivateTheLanguageAndFitTheLayout)
{
    // This thread's locale is still the prefix's English.
    EXPECT_EQ(LANG_ENGLISH, PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())));
    UserGraph user;
    DrivenPage driven;
    PROPPAGEINFO info{};
    ASSERT_EQ(S_OK, driven.page->GetPageInfo(&info));
    EXPECT_STREQ(L"Velotra-Filter", info.pszTitle);
    CoTaskMemFree(info.pszTitle);
    ASSERT_EQ(S_OK, driven.SetObject(user.marker.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    ASSERT_TRUE(driven.WaitForText(IdState, L"Angehalten"));
    // Still: the page's texts do not come from this thread's locale.
    EXPECT_EQ(LANG_ENGLISH, PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())));
    ASSERT_TRUE(PumpUntil([&] { return driven.Rows() == 2 && !driven.Cell(1, ColumnDescription).empty(); }));

    EXPECT_EQ(L"Zustand:", driven.Text(IdStateLabel));
    EXPECT_EQ(L"&Eingangsdatenstrom aktiv (mit \u00dcbernehmen oder OK)", driven.Text(IdStreamEnabled));
    EXPECT_EQ(L"Eingang", driven.Cell(0, ColumnDirection));
    EXPECT_EQ(L"Ausgang", driven.Cell(1, ColumnDirection));
    EXPECT_EQ(L"Audio, 16 Bit, 44100 Hz, 1 Kan., Block 2", driven.Cell(0, ColumnType));
    EXPECT_EQ(L"aktiv", driven.Cell(0, ColumnStream));
    EXPECT_EQ(L"Skala 0.0078125", driven.Cell(1, ColumnDescription));
    WCHAR header[64] = {};
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT;
    column.pszText = header;
    column.cchTextMax = ARRAYSIZE(header);
    ASSERT_TRUE(SendMessageW(GetDlgItem(driven.Window(), IdPins), LVM_GETCOLUMNW, ColumnPeer,
                             reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(L"Verbunden mit", header);

    for (const int label : {IdFilterLabel, IdStateLabel})
        EXPECT_TRUE(TextFits(GetDlgItem(driven.Window(), label))) << label;
    EXPECT_TRUE(TextFits(GetDlgItem(driven.Window(), IdStreamEnabled), 20));

    HRESULT hr = E_FAIL;
    ASSERT_TRUE(OnWorker([&] { hr = user.graph.control->Run(); }));
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_TRUE(driven.WaitForText(IdState, L"L\u00e4uft"));

    // The adapter's page refuses a channel in German, in words that fit beside it.
    DrivenPage adapterPage;
    ASSERT_EQ(S_OK, adapterPage.SetObject(user.adapter.Get()));
    ASSERT_EQ(S_OK, adapterPage.Activate());
    ASSERT_TRUE(adapterPage.WaitForText(IdChannel, L"1"));
    EXPECT_EQ(L"Kanal:", adapterPage.Text(IdChannelLabel));
    const HWND message = GetDlgItem(adapterPage.Window(), IdChannelMessage);
    SetDlgItemTextW(adapterPage.Window(), IdChannel, L"2");
    EXPECT_EQ(VFW_E_WRONG_STATE, adapterPage.page->Apply());
    EXPECT_EQ(L"Zum \u00c4ndern des Kanals den Graphen anhalten.", adapterPage.Text(IdChannelMessage));
    EXPECT_TRUE(TextFits(message));
    ASSERT_TRUE(OnWorker([&] { user.graph.control->Stop(); }));
    EXPECT_EQ(E_INVALIDARG, adapterPage.page->Apply());
    EXPECT_EQ(L"Der Eingang hat keinen Kanal 2, nur 1.", adapterPage.Text(IdChannelMessage));
    EXPECT_TRUE(TextFits(message));
    SetDlgItemTextW(adapterPage.Window(), IdChannel, L"99");
    EXPECT_EQ(E_INVALIDARG, adapterPage.page->Apply());
    EXPECT_EQ(L"Geben Sie einen Kanal von 1 bis 64 ein.", adapterPage.Text(IdChannelMessage));
    EXPECT_TRUE(TextFits(message));
}

} // namespace
