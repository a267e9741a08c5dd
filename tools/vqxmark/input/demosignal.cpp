/*
 * Builds a synthetic step-and-hold signal and saves it as a WAV file. One generator with a fixed
 * seed feeds the levels, the hold times and the noise, so the order of the draws is part of the
 * result: a draw added or moved changes the values after it.
 */
#include "input/demosignal.h"

#include "input/wavwriter.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Velotra::Mark
{

std::vector<std::int16_t> MakeDemoSignal(DWORD samplesPerSecond, unsigned seconds)
{
    constexpr double kStep = 512.0; // quantisation step of the converter
    constexpr double kNoise = 0.04; // noise, in quantisation steps
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<double> level(-24000.0, 24000.0);
    std::uniform_real_distribution<double> hold(0.15, 0.6);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    std::vector<std::int16_t> values(static_cast<std::size_t>(samplesPerSecond) * seconds);
    double current = level(random);
    // At 8000 samples per second a hold lasts from 1200 to 4800 samples.
    std::size_t nextStep = static_cast<std::size_t>(hold(random) * samplesPerSecond);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (i == nextStep)
        {
            current = level(random);
            nextStep += static_cast<std::size_t>(hold(random) * samplesPerSecond);
        }
        // Box-Muller: the library's normal distribution differs between runtimes.
        const double u1 = std::max(unit(random), 1e-12);
        const double u2 = unit(random);
        const double noise = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2) * kNoise * kStep;
        // Noise is added before rounding, so only a level near a threshold flickers: 1000 / 512 is
        // about 1.95 and rounds to code 1024, while 1280 lies exactly between 1024 and 1536.
        const double code = std::round((current + noise) / kStep) * kStep;
        values[i] = static_cast<std::int16_t>(std::clamp(code, -32768.0, 32767.0));
    }
    return values;
}

void WriteDemoInput(const std::wstring& path)
{
    const std::vector<std::int16_t> values = MakeDemoSignal();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kDemoRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kDemoRate * 2;
    WriteWavFile(
        path, format,
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(values.data()), values.size() * sizeof(std::int16_t)));
}

} // namespace Velotra::Mark
