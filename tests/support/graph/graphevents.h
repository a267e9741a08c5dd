#pragma once
// Reading a graph's events in tests: wait for the event a step needs, within
// the tests' generous bound; and take what is already queued when a test
// checks that nothing more came.

#include <initializer_list>
#include <vector>

#include <windows.h>
#include <dshow.h>

#include "testwait.h"

// One event as the graph reported it (its parameters freed).
struct GraphEvent
{
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// The graph's events in order, up to and including the first whose code is
// one of until; every event when none of them came within timeoutMs.
std::vector<GraphEvent> WaitForGraphEvents(IMediaEvent* events, std::initializer_list<long> until,
                                           DWORD timeoutMs = kTestWaitMs);

// The events the graph has queued, without waiting.
std::vector<GraphEvent> QueuedGraphEvents(IMediaEvent* events);

// Whether one of events has that code.
bool HasGraphEvent(const std::vector<GraphEvent>& events, long code);
