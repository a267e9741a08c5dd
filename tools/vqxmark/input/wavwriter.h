#pragma once
// Writes a whole WAV file (RIFF/WAVE with fmt and data chunks) from memory.

#include <windows.h>
#include <mmreg.h>

#include <span>
#include <string>

namespace Velotra::Mark
{

// Replaces the file; raises on failure and leaves no partial file behind.
void WriteWavFile(const std::wstring& path, const WAVEFORMATEX& format, std::span<const BYTE> data);

} // namespace Velotra::Mark
