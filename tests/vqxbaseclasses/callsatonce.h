#pragma once
// Races a call on several threads: each joins the multithreaded apartment,
// then all are let go together.

#include <thread>
#include <vector>

#include <windows.h>
#include <objbase.h>

// Runs call(t) for t in [0, threads) on threads of their own, all released at
// once, and returns when every one has finished.
template <class Call>
void CallAtOnce(int threads, Call call)
{
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
    {
        running.emplace_back([&, t] {
            const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            WaitForSingleObject(go, INFINITE);
            call(t);
            if (SUCCEEDED(hrCom))
                CoUninitialize();
        });
    }
    SetEvent(go);
    for (std::thread& thread : running)
        thread.join();
    CloseHandle(go);
}
