// Opens the property page of the installed filter as a graph editor does
// (ISpecifyPropertyPages and the platform's property frame, the filter in a
// graph) and prints what the page shows; fails when no page was activated
// in the frame. Needs windows: under Wine, the null display driver.
//   vqxopenpage
#include <windows.h>
#include <dshow.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "framedpage.h"
#include "testwait.h"

namespace
{
// {CD0518C0-F1A7-11D2-8E76-00104BB924B2}
const CLSID kChangeDetection = {0xCD0518C0, 0xF1A7, 0x11D2, {0x8E, 0x76, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2}};
const wchar_t kPageWindowClass[] = L"VqxPropertyPageWindow";
constexpr int kFilterNameId = 1001, kStateId = 1002;

} // namespace

int wmain()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    int result = 1;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* filter = nullptr;
    ISpecifyPropertyPages* specify = nullptr;
    CAUUID pages{};
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))) &&
        SUCCEEDED(CoCreateInstance(kChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter))) &&
        SUCCEEDED(graph->AddFilter(filter, L"ChangeDetection")) &&
        SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&specify))) && SUCCEEDED(specify->GetPages(&pages)))
    {
        const DWORD frameThread = GetCurrentThreadId();
        std::wstring name, state;
        std::thread watcher([&] {
            // The frame and the page's first reading of the filter come in their own time.
            for (const ULONGLONG deadline = GetTickCount64() + kTestWaitMs; GetTickCount64() < deadline; Sleep(50))
            {
                const FramedPage found = FindFramedPage(frameThread, kPageWindowClass);
                // The name arrives with the page's first reading of the filter.
                WCHAR nameText[64] = {}, stateText[64] = {};
                if (found.page == nullptr ||
                    GetDlgItemTextW(found.page, kFilterNameId, nameText, ARRAYSIZE(nameText)) == 0 ||
                    GetDlgItemTextW(found.page, kStateId, stateText, ARRAYSIZE(stateText)) == 0)
                    continue;
                name = nameText;
                state = stateText;
                PostMessageW(found.frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return;
            }
            PostThreadMessageW(frameThread, WM_QUIT, 0, 0); // an empty frame ignores IDCANCEL
        });
        IUnknown* object = filter;
        const HRESULT hr = OleCreatePropertyFrame(nullptr, 0, 0, L"ChangeDetection", 1, &object, pages.cElems,
                                                  pages.pElems, 0, 0, nullptr);
        watcher.join();
        if (SUCCEEDED(hr) && !state.empty())
        {
            std::wprintf(L"page: %ls, %ls\n", name.c_str(), state.c_str());
            result = 0;
        }
        else
            std::wprintf(L"no page showing the filter's name and state appeared in the frame within %lu s (0x%08lx)\n",
                         kTestWaitMs / 1000, static_cast<unsigned long>(hr));
    }
    else
        std::wprintf(L"the filter or its page list could not be had\n");
    CoTaskMemFree(pages.pElems);
    if (specify != nullptr)
        specify->Release();
    if (graph != nullptr && filter != nullptr)
        graph->RemoveFilter(filter);
    if (filter != nullptr)
        filter->Release();
    if (graph != nullptr)
        graph->Release();
    CoUninitialize();
    return result;
}
