#pragma once
// How tests wait for an event or a state they need: with one generous bound,
// never a fixed short time. Only a fault runs into the bound, so it is long:
// a machine whose every core is busy runs a graph many times slower.

#include <functional>

#include <windows.h>

constexpr DWORD kTestWaitMs = 60000;

// Polls done every pollMs until it holds or timeoutMs pass; whether it held.
// A longer poll suits a costly done (one that copies what a graph gathered).
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kTestWaitMs, DWORD pollMs = 1);
