// The framework's property page driven directly, as a frame drives it, on the
// filters of the graph a user builds: what it shows, how it follows changes
// made on other threads, its teardown, and Apply of the input's stream flag.
// The prefix runs Wine's null display driver, so the windows are real.

#include <gtest/gtest.h>

#include <thread>

#include "fakeframeworkfilter.h"
#include "pagetestsupport.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;
using namespace PageTest;

namespace
{

class PropertyPageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // This thread is the page's window thread: a page that blocks it hangs the test.
    Watchdog m_watchdog{90000, "a property page test"};
};

std::wstring PinName(IPin* pin)
{
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter != nullptr)
        info.pFilter->Release();
    return info.achName;
}

// "filter (pin)" for the pin's peer, named as the graph names it.
std::wstring PeerText(IPin* pin)
{
    ComPtr<IPin> peer;
    EXPECT_EQ(S_OK, pin->ConnectedTo(&peer));
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    FILTER_INFO filter{};
    info.pFilter->QueryFilterInfo(&filter);
    if (filter.pGraph != nullptr)
        filter.pGraph->Release();
    info.pFilter->Release();
    return std::wstring(filter.achName) + L" (" + info.achName + L")";
}

TEST_F(PropertyPageTest, ShowsTheFilterAndItsPinsAndFollowsStateChangesMadeOnAnotherThread)
{
    UserGraph user;
    DrivenPage driven;
    PROPPAGEINFO info{};
    ASSERT_EQ(S_OK, driven.page->GetPageInfo(&info));
    EXPECT_STREQ(L"Velotra Filter", info.pszTitle);
    EXPECT_EQ(620, info.size.cx);
    EXPECT_EQ(260, info.size.cy);
    CoTaskMemFree(info.pszTitle);

    ASSERT_EQ(S_OK, driven.SetObject(user.marker.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    RECT client{};
    GetClientRect(driven.Window(), &client);
    EXPECT_EQ(537, client.right);
    EXPECT_EQ(346, client.bottom);
    // The controls keep within both the rectangle and the size asked for.
    for (const int id : {IdFilterName, IdState, IdPins, IdStreamEnabled})
    {
        RECT control{};
        GetWindowRect(GetDlgItem(driven.Window(), id), &control);
        MapWindowPoints(nullptr, driven.Window(), reinterpret_cast<POINT*>(&control), 2);
        EXPECT_LE(control.right, 537) << id;
        EXPECT_LE(control.bottom, 260) << id;
    }
    ASSERT_TRUE(driven.WaitForText(IdFilterName, L"change detection"));
    ASSERT_TRUE(driven.WaitForText(IdState, L"Stopped"));
    ASSERT_TRUE(PumpUntil([&] { return driven.Rows() == 2; }));

    const ComPtr<IPin> input = PinOf(user.marker.Get(), PINDIR_INPUT);
    const ComPtr<IPin> output = PinOf(user.marker.Get(), PINDIR_OUTPUT);
    const struct
    {
        IPin* pin;
        const wchar_t* direction;
        const wchar_t* type;
        const wchar_t* description;
    } rows[] = {
        // The input carries the adapter's description; the output the scale the marks get.
        {input.Get(), L"Input", L"Audio, 16 bit, 44100 Hz, 1 ch., block 2", L"scale 1"},
        {output.Get(), L"Output", L"Audio, 8 bit, 44100 Hz, 1 ch., block 1", L"scale 0.0078125"},
    };
    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(PinName(rows[row].pin), driven.Cell(row, ColumnPin));
        EXPECT_EQ(rows[row].direction, driven.Cell(row, ColumnDirection));
        EXPECT_EQ(PeerText(rows[row].pin), driven.Cell(row, ColumnPeer));
        EXPECT_EQ(rows[row].type, driven.Cell(row, ColumnType));
        EXPECT_EQ(L"enabled", driven.Cell(row, ColumnStream));
        EXPECT_EQ(L"0", driven.Cell(row, ColumnDemand));
        EXPECT_EQ(rows[row].description, driven.Cell(row, ColumnDescription));
    }
    EXPECT_EQ(0, GetWindowLongPtrW(GetDlgItem(driven.Window(), IdChannel), GWL_STYLE) & WS_VISIBLE);
    for (const int label : {IdFilterLabel, IdStateLabel})
        EXPECT_TRUE(TextFits(GetDlgItem(driven.Window(), label))) << label;
    EXPECT_TRUE(TextFits(GetDlgItem(driven.Window(), IdStreamEnabled), 20));
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(driven.Window(), IdStreamEnabled), BM_GETCHECK, 0, 0));

    // Paused is notified, Running only polled, Stopped notified again.
    const struct
    {
        const char* step;
        std::function<HRESULT()> change;
        const wchar_t* shown;
    } steps[] = {
        {"pause", [&] { return user.graph.control->Pause(); }, L"Paused"},
        {"run", [&] { return user.graph.control->Run(); }, L"Running"},
        {"stop", [&] { return user.graph.control->Stop(); }, L"Stopped"},
        {"filter's own pause", [&] { return user.marker->Pause(); }, L"Paused"},
        {"filter's own stop", [&] { return user.marker->Stop(); }, L"Stopped"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.step);
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(OnWorker([&] { hr = step.change(); }));
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_TRUE(driven.WaitForText(IdState, step.shown)) << testing::PrintToString(driven.Text(IdState));
    }
}

TEST_F(PropertyPageTest, PauseAndStopRacingOnAnotherThreadNeverDeadlockThePage)
{
    UserGraph user;
    DrivenPage driven;
    ASSERT_EQ(S_OK, driven.SetObject(user.marker.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    ASSERT_TRUE(driven.WaitForText(IdFilterName, L"change detection"));

    // Stop and Pause send to the page while they hold the filter lock, and
    // the page's reads take that lock; the filter's own calls are the
    // quickest to come back round, the graph's go through every filter.
    NotificationCounter notifications;
    std::atomic<int> failures{0};
    ASSERT_TRUE(OnWorker(
        [&] {
            for (int cycle = 0; cycle < 60; ++cycle)
            {
                const bool own = cycle % 2 == 0;
                const HRESULT paused = own ? user.marker->Pause() : user.graph.control->Pause();
                const HRESULT stopped = own ? user.marker->Stop() : user.graph.control->Stop();
                if (FAILED(paused) || FAILED(stopped))
                    ++failures;
            }
        },
        60000));
    EXPECT_EQ(0, failures.load());
    EXPECT_LT(60, notifications.Count()); // the page was told, and handled it, throughout
    EXPECT_TRUE(driven.WaitForText(IdState, L"Stopped"));
    EXPECT_EQ(2, driven.Rows());
}

TEST_F(PropertyPageTest, TwoPagesOnOneFilterBothStayCurrentAndADeactivatedPageIsNotSentTo)
{
    UserGraph user;
    DrivenPage first, second;
    ASSERT_EQ(S_OK, first.SetObject(user.marker.Get()));
    ASSERT_EQ(S_OK, second.SetObject(user.marker.Get()));
    ASSERT_EQ(S_OK, first.Activate());
    ASSERT_EQ(S_OK, second.Activate()); // the filter now tells only the second
    ASSERT_TRUE(first.WaitForText(IdFilterName, L"change detection"));
    ASSERT_TRUE(second.WaitForText(IdFilterName, L"change detection"));

    ASSERT_TRUE(OnWorker([&] { user.graph.control->Pause(); }));
    EXPECT_TRUE(first.WaitForText(IdState, L"Paused"));
    EXPECT_TRUE(second.WaitForText(IdState, L"Paused"));

    // The second lets go and clears the window for both; the first polls.
    ASSERT_EQ(S_OK, second.page->Deactivate());
    EXPECT_EQ(nullptr, second.Window());
    {
        NotificationCounter notifications;
        ASSERT_TRUE(OnWorker([&] {
            user.graph.control->Stop();
            user.marker->Pause();
            user.marker->Stop();
        }));
        // The filter sends its notifications: any would have been handled while the worker ran.
        EXPECT_EQ(0, notifications.Count());
    }
    EXPECT_TRUE(first.WaitForText(IdState, L"Stopped"));
    ASSERT_TRUE(OnWorker([&] { user.graph.control->Run(); }));
    EXPECT_TRUE(first.WaitForText(IdState, L"Running"));
    ASSERT_TRUE(OnWorker([&] { user.graph.control->Stop(); }));
    EXPECT_TRUE(first.WaitForText(IdState, L"Stopped"));

    // Calls after Deactivate: refused or harmless, and nothing comes back.
    const RECT rect = {0, 0, 100, 100};
    EXPECT_EQ(E_UNEXPECTED, second.page->Deactivate());
    EXPECT_EQ(E_UNEXPECTED, second.page->Show(SW_SHOW));
    EXPECT_EQ(E_UNEXPECTED, second.page->Move(&rect));
    EXPECT_EQ(S_FALSE, second.page->IsPageDirty());
    EXPECT_EQ(S_OK, second.page->Apply());
    // And it can be activated again.
    ASSERT_EQ(S_OK, second.Activate());
    EXPECT_TRUE(second.WaitForText(IdState, L"Stopped"));
}

TEST_F(PropertyPageTest, EveryWayOfLettingGoClearsTheWindowFirstAndGivesBackTheFilter)
{
    UserGraph user;
    const ULONG filterRefs = RefCount(user.marker.Get());
    enum class Ending
    {
        Deactivate,
        SetObjectsNone,
        ParentDestroyed,
        ReleaseOnly, // what Wine's frame does
    };
    for (const Ending ending :
         {Ending::Deactivate, Ending::SetObjectsNone, Ending::ParentDestroyed, Ending::ReleaseOnly})
    {
        SCOPED_TRACE(static_cast<int>(ending));
        const ComPtr<FakeFrameworkFilter> fake = Velotra::Adopt(new FakeFrameworkFilter);
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page)));
        const ComPtr<RecordingSite> site = Velotra::Adopt(new RecordingSite);
        const ULONG siteRefs = RefCount(site.Get());
        ASSERT_EQ(S_OK, page->SetPageSite(site.Get()));
        IUnknown* objects[] = {static_cast<IBaseFilter*>(fake.Get()), static_cast<IBaseFilter*>(user.marker.Get())};
        // Two objects: the page shows the first framework filter.
        ASSERT_EQ(S_OK, page->SetObjects(2, objects));
        const HWND parent =
            CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        const RECT rect = {0, 0, 460, 260};
        ASSERT_EQ(S_OK, page->Activate(parent, &rect, TRUE));
        const HWND window = FindWindowExW(parent, nullptr, kPageWindowClass, nullptr);
        ASSERT_NE(nullptr, window);
        // The adapter's channel row shows where the object answers IVqxSignalAdapter.
        EXPECT_TRUE(PumpUntil([&] {
            WCHAR text[32] = {};
            GetDlgItemTextW(window, IdChannel, text, 32);
            return std::wstring(text) == L"3";
        }));
        EXPECT_NE(0, GetWindowLongPtrW(GetDlgItem(window, IdChannelLabel), GWL_STYLE) & WS_VISIBLE);
        EXPECT_EQ(0, GetWindowLongPtrW(GetDlgItem(window, IdChannel), GWL_STYLE) & ES_READONLY);

        switch (ending)
        {
        case Ending::Deactivate:
            EXPECT_EQ(S_OK, page->Deactivate());
            break;
        case Ending::SetObjectsNone:
            EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
            break;
        case Ending::ParentDestroyed:
            break;
        case Ending::ReleaseOnly:
            page.Reset();
            EXPECT_FALSE(IsWindow(window));
            break;
        }
        DestroyWindow(parent);
        EXPECT_FALSE(IsWindow(window));
        page.Reset();

        const auto sets = fake->windowSets();
        ASSERT_LE(2u, sets.size());
        EXPECT_EQ(window, sets.front().window);
        EXPECT_EQ(nullptr, sets.back().window) << "the filter still names the page's window";
        EXPECT_TRUE(sets.back().existed) << "the window went before the filter was told";
        EXPECT_EQ(1u, RefCount(static_cast<IBaseFilter*>(fake.Get())));
        EXPECT_EQ(siteRefs, RefCount(site.Get()));
    }
    EXPECT_EQ(filterRefs, RefCount(user.marker.Get()));
}

TEST_F(PropertyPageTest, AnObjectThatIsNotAFrameworkFilterIsRefusedAndNothingIsShown)
{
    UserGraph user;
    ComPtr<IUnknown> description;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER, IID_IVqxObject,
                                     reinterpret_cast<void**>(description.GetAddressOf())));
    IUnknown* const foreign[] = {user.renderer.Get(), user.parser.Get(), description.Get()};
    for (IUnknown* object : foreign)
    {
        DrivenPage driven;
        EXPECT_EQ(E_NOINTERFACE, driven.SetObject(object));
        const RECT rect = {0, 0, 460, 260};
        EXPECT_EQ(E_UNEXPECTED, driven.page->Activate(driven.parent, &rect, TRUE));
        EXPECT_EQ(nullptr, GetWindow(driven.parent, GW_CHILD));
    }
    DrivenPage driven;
    EXPECT_EQ(E_POINTER, driven.page->SetObjects(1, nullptr));
    EXPECT_EQ(E_POINTER, driven.page->GetPageInfo(nullptr));
    EXPECT_EQ(E_NOTIMPL, driven.page->Help(nullptr));
    EXPECT_EQ(E_UNEXPECTED, driven.page->SetPageSite(driven.site.Get())); // one site at a time
}

TEST_F(PropertyPageTest, ApplySetsTheInputStreamFlagAsTheFrameworkPassesItOnAndCancelLeavesIt)
{
    UserGraph user;
    const size_t streamed = user.RunAndCountBytes();
    ASSERT_EQ(44100u, streamed);
    const ComPtr<IPin> input = PinOf(user.marker.Get(), PINDIR_INPUT);
    const ComPtr<IPin> output = PinOf(user.marker.Get(), PINDIR_OUTPUT);
    ComPtr<IVqxPin> inputVqx, outputVqx;
    ASSERT_EQ(S_OK, input->QueryInterface(IID_IVqxPin, reinterpret_cast<void**>(inputVqx.GetAddressOf())));
    ASSERT_EQ(S_OK, output->QueryInterface(IID_IVqxPin, reinterpret_cast<void**>(outputVqx.GetAddressOf())));
    const auto enabled = [](IVqxPin* pin) {
        BOOL value = -1;
        pin->GetStreamEnabled(&value);
        return value;
    };

    {
        // Cancel: the user's change goes with the page, unapplied.
        DrivenPage driven;
        ASSERT_EQ(S_OK, driven.SetObject(user.marker.Get()));
        ASSERT_EQ(S_OK, driven.Activate());
        ASSERT_TRUE(PumpUntil([&] { return driven.Rows() == 2; }));
        SendMessageW(GetDlgItem(driven.Window(), IdStreamEnabled), BM_CLICK, 0, 0);
        EXPECT_EQ(S_OK, driven.page->IsPageDirty());
    }
    EXPECT_EQ(TRUE, enabled(inputVqx.Get()));

    DrivenPage driven;
    ASSERT_EQ(S_OK, driven.SetObject(user.marker.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    ASSERT_TRUE(PumpUntil([&] { return driven.Rows() == 2 && driven.Cell(0, ColumnStream) == L"enabled"; }));
    const HWND check = GetDlgItem(driven.Window(), IdStreamEnabled);
    EXPECT_TRUE(IsWindowEnabled(check));
    EXPECT_EQ(S_FALSE, driven.page->IsPageDirty());

    SendMessageW(check, BM_CLICK, 0, 0);
    EXPECT_EQ(S_OK, driven.page->IsPageDirty());
    ASSERT_FALSE(driven.site->statusChanges.empty());
    EXPECT_NE(0u, driven.site->statusChanges.back() & PROPPAGESTATUS_DIRTY);
    // A refresh meanwhile keeps what the user chose.
    ASSERT_TRUE(WaitForFullReading(driven, user.marker.Get()))
        << "no full reading of the filter reached the page within " << kTestWaitMs / 1000 << " s";
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(check, BM_GETCHECK, 0, 0));
    EXPECT_EQ(TRUE, enabled(inputVqx.Get()));

    ASSERT_EQ(S_OK, driven.page->Apply());
    EXPECT_EQ(S_FALSE, driven.page->IsPageDirty());
    EXPECT_EQ(FALSE, enabled(inputVqx.Get()));
    EXPECT_EQ(FALSE, enabled(outputVqx.Get())); // the filter's rule: outputs follow all inputs
    EXPECT_TRUE(PumpUntil([&] { return driven.Cell(1, ColumnStream) == L"disabled"; }));
    EXPECT_EQ(0u, user.RunAndCountBytes()) << "a disabled input lets nothing through";

    SendMessageW(check, BM_CLICK, 0, 0);
    ASSERT_EQ(S_OK, driven.page->Apply());
    EXPECT_EQ(TRUE, enabled(outputVqx.Get()));
    EXPECT_EQ(streamed, user.RunAndCountBytes());
}

ULONG ChannelOf(IBaseFilter* adapter)
{
    ComPtr<IVqxSignalAdapter> settings;
    EXPECT_EQ(S_OK, adapter->QueryInterface(IID_IVqxSignalAdapter, reinterpret_cast<void**>(settings.GetAddressOf())));
    ULONG channel = 0;
    if (settings)
        settings->GetChannel(&channel);
    return channel;
}

// The user writes a channel and applies it, as in a graph editor.
HRESULT ApplyChannel(DrivenPage& driven, const wchar_t* channel)
{
    SetDlgItemTextW(driven.Window(), IdChannel, channel);
    return driven.page->Apply();
}

// The adapter's channel is edited on its page: applied while the graph is
// stopped and persisted with the filter; refused in words beside it while
// the graph runs, for a channel the input lacks and for one out of range,
// the page then keeping what the user wrote and staying dirty.
TEST_F(PropertyPageTest, TheAdaptersChannelIsAppliedWhenStoppedAndRefusedInWordsOtherwise)
{
    {
        // Unconnected: any channel of the range is taken, and saved with the filter.
        ComPtr<IBaseFilter> adapter;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&adapter)));
        DrivenPage driven;
        ASSERT_EQ(S_OK, driven.SetObject(adapter.Get()));
        ASSERT_EQ(S_OK, driven.Activate());
        ASSERT_TRUE(driven.WaitForText(IdChannel, L"1"));
        const HWND edit = GetDlgItem(driven.Window(), IdChannel);
        EXPECT_NE(0, GetWindowLongPtrW(edit, GWL_STYLE) & WS_VISIBLE);
        EXPECT_EQ(0, GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
        EXPECT_NE(0, GetWindowLongPtrW(edit, GWL_STYLE) & WS_TABSTOP);
        EXPECT_EQ(S_FALSE, driven.page->IsPageDirty());

        SetDlgItemTextW(driven.Window(), IdChannel, L"2");
        EXPECT_EQ(S_OK, driven.page->IsPageDirty());
        ASSERT_FALSE(driven.site->statusChanges.empty());
        EXPECT_NE(0u, driven.site->statusChanges.back() & PROPPAGESTATUS_DIRTY);
        // A refresh meanwhile keeps what the user wrote.
        ASSERT_TRUE(WaitForFullReading(driven, adapter.Get()))
            << "no full reading of the adapter reached the page within " << kTestWaitMs / 1000 << " s";
        EXPECT_EQ(L"2", driven.Text(IdChannel));
        EXPECT_EQ(1u, ChannelOf(adapter.Get()));

        ASSERT_EQ(S_OK, driven.page->Apply());
        EXPECT_EQ(S_FALSE, driven.page->IsPageDirty());
        EXPECT_EQ(2u, ChannelOf(adapter.Get()));
        EXPECT_EQ(L"", driven.Text(IdChannelMessage));
        EXPECT_TRUE(driven.WaitForText(IdChannel, L"2"));

        ComPtr<IPersistStream> persist;
        ASSERT_EQ(S_OK, adapter.As(&persist));
        EXPECT_EQ(S_OK, persist->IsDirty());
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
        ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
        ComPtr<IBaseFilter> loaded;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&loaded)));
        ComPtr<IPersistStream> loadedPersist;
        ASSERT_EQ(S_OK, loaded.As(&loadedPersist));
        ASSERT_EQ(S_OK, stream->Seek({}, STREAM_SEEK_SET, nullptr));
        ASSERT_EQ(S_OK, loadedPersist->Load(stream.Get()));
        EXPECT_EQ(2u, ChannelOf(loaded.Get()));

        // Out of range or not a number: refused on the page, the filter not asked.
        for (const wchar_t* text : {L"0", L"65", L""})
        {
            SCOPED_TRACE(testing::Message() << "channel text \"" << std::string(text, text + wcslen(text)) << "\"");
            EXPECT_EQ(E_INVALIDARG, ApplyChannel(driven, text));
            EXPECT_EQ(L"Enter a channel from 1 to 64.", driven.Text(IdChannelMessage));
            EXPECT_EQ(S_OK, driven.page->IsPageDirty());
            EXPECT_EQ(2u, ChannelOf(adapter.Get()));
        }
    }

    // The stock graph's mono recording: channel 2 is not there; and nothing
    // changes while the graph runs.
    UserGraph user;
    DrivenPage driven;
    ASSERT_EQ(S_OK, driven.SetObject(user.adapter.Get()));
    ASSERT_EQ(S_OK, driven.Activate());
    ASSERT_TRUE(driven.WaitForText(IdFilterName, L"adapter"));
    ASSERT_TRUE(PumpUntil([&] { return driven.Rows() == 2; }));
    EXPECT_EQ(L"Audio, 16 bit, 44100 Hz, 1 ch., block 2", driven.Cell(0, ColumnType));
    EXPECT_EQ(E_INVALIDARG, ApplyChannel(driven, L"2"));
    EXPECT_EQ(L"The input has no channel 2; it has 1.", driven.Text(IdChannelMessage));
    EXPECT_EQ(S_OK, driven.page->IsPageDirty());
    EXPECT_EQ(1u, ChannelOf(user.adapter.Get()));
    ASSERT_TRUE(WaitForFullReading(driven, user.adapter.Get()))
        << "no full reading of the adapter reached the page within " << kTestWaitMs / 1000 << " s";
    EXPECT_EQ(L"2", driven.Text(IdChannel)) << "the refused channel stays for the user to mend";

    HRESULT hr = E_FAIL;
    ASSERT_TRUE(OnWorker([&] { hr = user.graph.control->Run(); }));
    ASSERT_TRUE(SUCCEEDED(hr));
    ASSERT_TRUE(driven.WaitForText(IdState, L"Running"));
    EXPECT_EQ(VFW_E_WRONG_STATE, ApplyChannel(driven, L"3"));
    EXPECT_EQ(L"Stop the graph to change the channel.", driven.Text(IdChannelMessage));
    EXPECT_EQ(1u, ChannelOf(user.adapter.Get()));
    ASSERT_TRUE(OnWorker([&] { user.graph.control->Stop(); }));
    ASSERT_TRUE(driven.WaitForText(IdState, L"Stopped"));

    // Back to the channel it has: taken in any state, the page clean again.
    EXPECT_EQ(S_OK, ApplyChannel(driven, L"1"));
    EXPECT_EQ(L"", driven.Text(IdChannelMessage));
    EXPECT_EQ(S_FALSE, driven.page->IsPageDirty());
    EXPECT_EQ(PeerText(PinOf(user.adapter.Get(), PINDIR_INPUT).Get()), driven.Cell(0, ColumnPeer));
}

} // namespace
