#pragma once
// The built-in example: a few seconds of a quantised, noisy step-and-hold
// signal, as a measured quantity looks through an analogue-to-digital
// converter. Levels far from a quantisation threshold read steady; levels
// near one flicker between two codes, so the marks show both the steps and
// the noise.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Velotra::Mark
{

inline constexpr DWORD kDemoRate = 8000;
inline constexpr unsigned kDemoSeconds = 4;

// The same values on every run.
std::vector<std::int16_t> MakeDemoSignal(DWORD samplesPerSecond = kDemoRate, unsigned seconds = kDemoSeconds);

// Writes the example as a 16-bit PCM mono WAV file.
void WriteDemoInput(const std::wstring& path);

} // namespace Velotra::Mark
