// The plot draws the recording's own values in every format: its signal is
// the one a 16-bit PCM file of the same values gets (sox's own decoding for
// mu-law and A-law, the stored bytes for unsigned 8-bit, whole-numbered
// floats), not the codes or bit patterns the filter marks.

#include "svgtext.h"
#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace VqxMarkTest;

namespace
{

std::wstring Wide(const char* text)
{
    return std::wstring(text, text + std::strlen(text));
}

// The plot of input (with --channel when channel is not empty), as text.
std::string PlotOf(const ScratchFolder& folder, const std::wstring& input, const wchar_t* channel)
{
    const std::wstring svg = input + L".svg";
    std::vector<std::wstring> args{input, L"-q", L"-o", input + L".marks", L"--plot", svg};
    if (channel != nullptr)
        args.insert(args.end(), {L"--channel", channel});
    const ToolRun run = RunVqxmark(args, folder.Path());
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const std::vector<std::uint8_t> bytes = ReadBytes(svg);
    return std::string(bytes.begin(), bytes.end());
}

// The two plots draw the same signal between the same labels.
void ExpectSameSignal(const std::string& plot, const std::string& reference)
{
    const std::string signal = PathData(plot, "signal");
    EXPECT_FALSE(signal.empty());
    EXPECT_EQ(signal, PathData(reference, "signal"));
    // The signal's extremes, written left of the axis.
    const auto labels = [](const std::string& svg) {
        std::string text;
        for (std::size_t at = svg.find("<text x=\"74\""); at != std::string::npos;
             at = svg.find("<text x=\"74\"", at + 1))
            text += svg.substr(at, svg.find("</text>", at) - at) + "|";
        return text;
    };
    EXPECT_EQ(labels(plot), labels(reference));
}

} // namespace

TEST(VqxmarkPlot, DrawsEachFormatAsThe16BitFileOfItsValues)
{
    ScratchFolder folder;
    // A slow wave of whole numbers from 0 to 255, once as unsigned 8-bit,
    // once as float, once as 16-bit PCM.
    std::vector<std::int32_t> wave;
    for (int i = 0; i < 4000; ++i)
        wave.push_back(static_cast<std::int32_t>(std::lround(127.5 + 127.5 * std::sin(i / 300.0))));
    std::vector<std::uint8_t> unsignedBytes(wave.begin(), wave.end());
    std::vector<std::uint8_t> floatBytes(wave.size() * 4);
    for (std::size_t i = 0; i < wave.size(); ++i)
    {
        const float value = static_cast<float>(wave[i]) - 100.0f; // negative ones too
        std::memcpy(&floatBytes[i * 4], &value, 4);
    }
    std::vector<std::int32_t> shifted(wave);
    for (std::int32_t& v : shifted)
        v -= 100;
    WavLayout pcm;
    pcm.rate = 8000;
    WriteBytes(folder.File(L"s16.wav"), WavBytes(pcm, ValueBytes(wave, 2)));
    WriteBytes(folder.File(L"s16-shifted.wav"), WavBytes(pcm, ValueBytes(shifted, 2)));
    WavLayout u8 = pcm;
    u8.bits = 8;
    WriteBytes(folder.File(L"u8.wav"), WavBytes(u8, unsignedBytes));
    WavLayout f32 = pcm;
    f32.tag = 3;
    f32.bits = 32;
    WriteBytes(folder.File(L"f32.wav"), WavBytes(f32, floatBytes));

    {
        SCOPED_TRACE("unsigned 8-bit");
        const std::string plot = PlotOf(folder, folder.File(L"u8.wav"), nullptr);
        ExpectSameSignal(plot, PlotOf(folder, folder.File(L"s16.wav"), nullptr));
        EXPECT_EQ(TextOf(plot, "levels"), "unsigned 8-bit values as stored (128 is the middle)");
    }
    {
        SCOPED_TRACE("float");
        const std::string plot = PlotOf(folder, folder.File(L"f32.wav"), nullptr);
        ExpectSameSignal(plot, PlotOf(folder, folder.File(L"s16-shifted.wav"), nullptr));
        EXPECT_EQ(TextOf(plot, "levels"), "float values");
    }

    const char* recordings = std::getenv("VQX_SOX_RECORDINGS");
    if (recordings == nullptr)
        GTEST_SKIP() << "no mu-law and A-law recordings: sox is not installed";
    const struct
    {
        const char* name;
        const char* decoded; // by sox, as 16-bit PCM
        const wchar_t* channel;
        const char* levels;
    } cases[] = {
        {"mulaw.wav", "mulaw-s16.wav", nullptr, "mu-law decoded to linear (16-bit scale)"},
        {"alaw-stereo.wav", "alaw-stereo-s16.wav", L"2", "A-law decoded to linear (16-bit scale)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const char* name : {c.name, c.decoded})
            WriteBytes(folder.File(Wide(name)), ReadBytes(Wide(recordings) + L"\\" + Wide(name)));
        const std::string plot = PlotOf(folder, folder.File(Wide(c.name)), c.channel);
        ExpectSameSignal(plot, PlotOf(folder, folder.File(Wide(c.decoded)), c.channel));
        EXPECT_EQ(TextOf(plot, "levels"), c.levels);
    }
}
