#include "graphevents.h"

#include <algorithm>

namespace
{

// The next event within timeoutMs, its parameters freed; false when none came.
bool NextEvent(IMediaEvent* events, DWORD timeoutMs, GraphEvent& event)
{
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (events->GetEvent(&code, &param1, &param2, LONG(timeoutMs)) != S_OK)
        return false;
    events->FreeEventParams(code, param1, param2);
    event = {code, param1, param2};
    return true;
}

} // namespace

std::vector<GraphEvent> WaitForGraphEvents(IMediaEvent* events, std::initializer_list<long> until, DWORD timeoutMs)
{
    std::vector<GraphEvent> seen;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // Wine's GetEvent can give up before its timeout (when Run withdraws a
    // queued EC_COMPLETE), so a miss only ends the wait at the deadline.
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64())
    {
        GraphEvent event{};
        if (!NextEvent(events, DWORD(deadline - now), event))
            continue;
        seen.push_back(event);
        if (std::find(until.begin(), until.end(), event.code) != until.end())
            break;
    }
    return seen;
}

std::vector<GraphEvent> QueuedGraphEvents(IMediaEvent* events)
{
    std::vector<GraphEvent> seen;
    GraphEvent event{};
    while (NextEvent(events, 0, event))
        seen.push_back(event);
    return seen;
}

bool HasGraphEvent(const std::vector<GraphEvent>& events, long code)
{
    return std::any_of(events.begin(), events.end(), [code](const GraphEvent& e) { return e.code == code; });
}
