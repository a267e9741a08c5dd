// The signal adapter's mappings and its channel: recordings of each format
// through the adapter, the values it hands on and the change detection's
// marks compared with references computed on the original values, from the
// test source and from the platform's File Source and WAVE Parser; the
// formats it refuses with the text that names them; the channel setting and
// its persisted layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <oleauto.h>
#include <qedit.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include "adopt.h"
#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "referencemarks.h"
#include "samplerecorder.h"
#include "stockfilters.h"
#include "stockwavchain.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "uniqueresource.h"
#include "vqxinterfaces.h"
#include "recordingfile.h"
#include "wavbytes.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;
using VqxMarkTest::WavLayout;

namespace
{

// Registered wave format tags. RecordingType also writes them into Data1 of the subtype GUID, so
// one number serves as the tag in the format block and as the subtype of the media type.
constexpr WORD kFloat = 3;
constexpr WORD kALaw = 6;
constexpr WORD kMuLaw = 7;

// A gtest ASSERT returns without a value and so cannot stand in a function that returns something.
// A failed query is therefore recorded with EXPECT and the test goes on with whatever pointer the
// query left.
ComPtr<IVqxSignalAdapter> SettingsOf(IBaseFilter* adapter)
{
    ComPtr<IVqxSignalAdapter> settings;
    EXPECT_EQ(S_OK, adapter->QueryInterface(IID_PPV_ARGS(&settings)));
    return settings;
}

// Bytes one value takes in the file, rounded up to whole bytes: 24 bits give 31 / 8 = 3. The
// container's bits count, not validBits, so the row with 20 of 24 bits also takes 3.
unsigned ValueBytes(const WavLayout& layout)
{
    return (layout.bits + 7u) / 8u;
}

// The type a source of the recording offers: the file's own format block.
CMediaType RecordingType(const WavLayout& layout)
{
    // The block lives only until this function returns, so the media type must hold its own copy
    // of it, which SetFormat makes. The const_cast is there for SetFormat's parameter type; the
    // block is only read.
    const std::vector<std::uint8_t> block = VqxMarkTest::FormatChunk(layout);
    // Audio subtypes made from a wave format tag differ from MEDIASUBTYPE_PCM in Data1 alone.
    // Putting the tag there gives the subtype for float (3), A-law (6) or mu-law (7), and leaves
    // PCM (1) as it was.
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = layout.tag;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(const_cast<BYTE*>(block.data()), static_cast<ULONG>(block.size()));
    return mt;
}

// Frames of every channel's values in runs of random lengths, the values
// drawn from each width's extremes (0, -1, the most negative and most
// positive, +0.0 beside -0.0 for floats) and random bit patterns; the
// channels differ from one another.
std::vector<BYTE> Frames(const WavLayout& layout, size_t frames, std::uint32_t seed)
{
    // The shifts below hold for values of 1 to 4 bytes. The 64-bit float test does not come
    // through here and fills its data itself.
    const unsigned bytes = ValueBytes(layout);
    // The standard fixes the sequence mt19937 yields for a seed, and the code takes remainders
    // instead of using the library's distributions, whose results may differ between
    // implementations. The same seed therefore gives the same recording in every run.
    std::mt19937 random(seed);
    // The sign bit of the width: 0x80 for one byte, 0x800000 for three. For a 32-bit float this
    // pattern is -0.0, and for unsigned 8-bit PCM it is the middle value 128.
    const std::uint32_t top = 1u << (8 * bytes - 1);
    // Four bytes need their own case, because shifting a 32-bit value by 32 is undefined. Three
    // bytes give 0xFFFFFF.
    const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    // For 16 bits these are 0, 0xFFFF (-1), 0x8000 (most negative), 0x7FFF (most positive), 1 and
    // 0x8001.
    const std::uint32_t extremes[] = {0, mask, top, top - 1, 1, top + 1};
    std::vector<BYTE> data(frames * bytes * layout.channels);
    for (unsigned c = 0; c < layout.channels; ++c)
    {
        // Run and value start afresh for each channel, while the generator carries on. That is why
        // the channels differ, and why an adapter that picked the wrong channel would hand on
        // other values than expected.
        size_t run = 0;
        std::uint32_t value = 0;
        for (size_t f = 0; f < frames; ++f)
        {
            if (run == 0)
            {
                value = random() % 3 == 0 ? extremes[random() % std::size(extremes)] : std::uint32_t(random()) & mask;
                // About one run in five lasts 1 to 300 frames, the others 1 to 3, so the data has
                // both long unchanged stretches and changes on neighbouring frames. Two runs in a
                // row may draw the same value and then form one longer run.
                run = random() % 5 == 0 ? 1 + random() % 300 : 1 + random() % 3;
            }
            --run;
            // Copies the low bytes of the little-endian value to its place in the interleaved
            // frame. In 24-bit stereo, frame 2 of the second channel (c = 1) lands at (2 * 2 + 1)
            // * 3 = byte 15.
            std::memcpy(&data[(f * layout.channels + c) * bytes], &value, bytes);
        }
    }
    return data;
}

// The channel's values as they are stored, each widened without a sign.
std::vector<std::uint32_t> StoredValues(const WavLayout& layout, const std::vector<BYTE>& data, unsigned channel)
{
    const unsigned bytes = ValueBytes(layout);
    std::vector<std::uint32_t> values;
    // Channels count from 1 here, as in SetChannel. Channel 2 of 24-bit stereo starts at byte 3
    // and moves on by whole frames of 6 bytes: 3, 9, 15. A value cut off by the end of the data is
    // not taken.
    for (size_t at = (channel - 1) * bytes; at + bytes <= data.size(); at += bytes * layout.channels)
    {
        // Must be zeroed for each value: a narrow value fills only the low bytes, and leftovers in
        // the upper ones would make equal values look different.
        std::uint32_t value = 0;
        std::memcpy(&value, &data[at], bytes);
        values.push_back(value);
    }
    return values;
}

// The marks of the original values: one value equals another exactly when
// its stored bits do. The first sample starts a discontinuity.
std::vector<BYTE> ReferenceMarks(const std::vector<std::uint32_t>& values)
{
    // Every format goes to the reference as 4-byte values, whatever its stored width. The widening
    // keeps equal values equal and different ones different, which is all the marks depend on.
    std::vector<std::uint8_t> packed(values.size() * 4);
    std::memcpy(packed.data(), values.data(), packed.size());
    ReferenceMarker reference;
    const std::vector<std::uint8_t> marks = reference.Mark(packed, 4, true);
    return {marks.begin(), marks.end()};
}

// The values the change detection must be given, decoded from the stored
// ones by each format's meaning: unsigned 8-bit less 128, 24-bit with its
// sign, float and mu-law and A-law as their bits.
std::vector<BYTE> ExpectedValues(const WavLayout& layout, const std::vector<std::uint32_t>& stored)
{
    const unsigned bytes = ValueBytes(layout);
    // 24-bit values are expected as 32-bit ones; the other widths stay as they are. This has to
    // agree with outputBits in kFormats.
    const unsigned width = bytes == 3 ? 4 : bytes;
    std::vector<BYTE> out;
    for (const std::uint32_t raw : stored)
    {
        // Worked in 64 bits with a sign so that both subtractions can go below zero. Unsigned
        // 8-bit 0 becomes -128 and 255 becomes 127; 24-bit 0x800000 becomes -0x800000. An 8-bit
        // mu-law or A-law code has another tag and passes unchanged.
        std::int64_t value = raw;
        if (layout.tag == WAVE_FORMAT_PCM && bytes == 1)
            value = std::int64_t(raw) - 128;
        else if (layout.tag == WAVE_FORMAT_PCM && bytes == 3 && raw >= 0x800000u)
            value = std::int64_t(raw) - 0x1000000;
        // Writes the low bytes of the two's complement value, lowest first. The 8-bit -128 becomes
        // 80, and the 24-bit -0x800000 becomes 00 00 80 FF, its sign filling the fourth byte.
        for (unsigned b = 0; b < width; ++b)
            out.push_back(static_cast<BYTE>(std::uint64_t(value) >> (8 * b)));
    }
    return out;
}

// Puts the samples' data end to end in the order received. Comparisons made on the result do not
// depend on where one sample ends and the next begins.
std::vector<BYTE> Joined(const std::vector<ReceivedSample>& samples)
{
    std::vector<BYTE> all;
    for (const ReceivedSample& s : samples)
        all.insert(all.end(), s.data.begin(), s.data.end());
    return all;
}

// One input format with the channel to take from it and the width expected at the adapter's
// output. The name goes into SCOPED_TRACE, so a failure inside a loop over the table tells which
// row it belongs to.
struct FormatCase
{
    const char* name;
    WavLayout layout;
    // Counted from 1, as SetChannel takes it.
    unsigned channel;
    // Bits of one value handed on: 8 and 16 stay, while 24 and 32 both give 32.
    WORD outputBits;
    // The platform's WAVE Parser offers this format (Wine's offers no type
    // for mu-law, A-law, ADPCM, or plain PCM of three channels).
    bool parserDelivers;
};

// The rate set here is the 8000 that the check of the output type expects. The block alignment
// keeps WavLayout's own default; tests that need another value set it afterwards.
WavLayout Layout(WORD tag, WORD channels, WORD bits, bool extensible = false, WORD validBits = 0)
{
    WavLayout layout;
    layout.tag = tag;
    layout.channels = channels;
    layout.bits = bits;
    layout.rate = 8000;
    layout.extensible = extensible;
    layout.validBits = validBits;
    return layout;
}

// Three tests loop over this table, so a new row is checked for its values, its marks and, with
// parserDelivers set, its way through the WAVE Parser. Its channel must not exceed the channels of
// its layout.
const FormatCase kFormats[] = {
    {"unsigned 8-bit PCM", Layout(WAVE_FORMAT_PCM, 1, 8), 1, 8, true},
    {"unsigned 8-bit PCM, channel 2 of 3", Layout(WAVE_FORMAT_PCM, 3, 8), 2, 8, false},
    {"16-bit PCM, channel 2 of 2", Layout(WAVE_FORMAT_PCM, 2, 16), 2, 16, true},
    {"24-bit PCM", Layout(WAVE_FORMAT_PCM, 1, 24), 1, 32, true},
    {"24-bit PCM, channel 2 of 2", Layout(WAVE_FORMAT_PCM, 2, 24), 2, 32, true},
    {"24-bit PCM extensible, channel 1 of 2", Layout(WAVE_FORMAT_PCM, 2, 24, true), 1, 32, true},
    {"20 of 24 bits extensible", Layout(WAVE_FORMAT_PCM, 1, 24, true, 20), 1, 32, true},
    {"32-bit PCM", Layout(WAVE_FORMAT_PCM, 1, 32), 1, 32, true},
    {"32-bit PCM, channel 2 of 2", Layout(WAVE_FORMAT_PCM, 2, 32), 2, 32, true},
    {"32-bit float", Layout(kFloat, 1, 32), 1, 32, true},
    {"32-bit float extensible, channel 2 of 2", Layout(kFloat, 2, 32, true), 2, 32, true},
    {"mu-law", Layout(kMuLaw, 1, 8), 1, 8, false},
    {"A-law, channel 2 of 2", Layout(kALaw, 2, 8), 2, 8, false},
};

// Samples of the recording of a few hundred frames each; with stray, some
// end in a stray part of a frame that is no part of the recording.
TestScript Cut(const WavLayout& layout, const std::vector<BYTE>& data, std::uint32_t seed, bool stray = false)
{
    // The data is expected to hold whole frames. Each length below is a multiple of frameBytes or
    // the rest of the data, so every sample starts on a frame boundary.
    const size_t frameBytes = ValueBytes(layout) * layout.channels;
    std::mt19937 random(seed);
    TestScript script;
    for (size_t at = 0; at < data.size();)
    {
        const size_t length = std::min<size_t>(data.size() - at, frameBytes * (1 + random() % 300));
        script.push_back(TestScriptItem::Sample({data.begin() + at, data.begin() + at + length}));
        // Adds 1 to frameBytes - 1 bytes of 0x5A, which never make up a whole frame: 1 to 5 bytes
        // for 24-bit stereo. With one channel of 8 bits a frame is a single byte and has no part
        // to add, and the remainder below would be taken by zero, hence the size check.
        if (stray && frameBytes > 1 && random() % 2 == 0)
            script.back().data.resize(length + 1 + random() % (frameBytes - 1), 0x5A);
        // Moves on by the length without the stray bytes, so the next sample starts at the next
        // true frame of the recording.
        at += length;
    }
    // Needs at least one sample, so the data must not be empty.
    script.front().discontinuity = true;
    return script;
}

// Test source -> adapter -> sink: the values handed on, the type offered;
// a stray part of a frame at a sample's end is dropped.
TEST_F(GraphTest, AdapterHandsOnEachFormatsValuesMappedOneToOne)
{
    for (const FormatCase& format : kFormats)
    {
        SCOPED_TRACE(format.name);
        const std::vector<BYTE> data = Frames(format.layout, 5000, 7);
        const CMediaType type = RecordingType(format.layout);
        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        // The source pointer is used further down, after the temporary returned by MakeSource is
        // gone. From here on it is the graph that keeps the filter alive; the same goes for the
        // sink.
        graph.Add(MakeSource(source, type, Cut(format.layout, data, 11, true)).Get(), L"source");
        const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
        ASSERT_TRUE(adapter);
        // Set before connecting, because the connection is refused when the chosen channel is
        // beyond those the input has.
        ASSERT_EQ(S_OK, SettingsOf(adapter.Get())->SetChannel(format.channel));
        graph.Add(adapter.Get(), L"adapter");
        graph.Add(MakeSink(sink).Get(), L"sink");
        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));

        // One channel of values the change detection takes.
        const SignalFields out = ReadSignalFields(ConnectionType(sink->Pin()));
        // 16-bit values go out as plain PCM, 8-bit and 32-bit ones under the tag kTagB370. With a
        // single channel the block alignment is one value's size: 32 bits give 4 bytes and 32000
        // bytes per second.
        EXPECT_EQ(format.outputBits == 16 ? WAVE_FORMAT_PCM : kTagB370, out.tag);
        EXPECT_EQ(1, out.channels);
        EXPECT_EQ(8000.0, out.rate);
        EXPECT_EQ(format.outputBits, out.bits);
        EXPECT_EQ(format.outputBits / 8, out.blockAlign);
        EXPECT_EQ(8000.0 * format.outputBits / 8, out.avgBytesPerSec);

        graph.RunToCompletion();
        const std::vector<std::uint32_t> stored = StoredValues(format.layout, data, format.channel);
        ASSERT_EQ(5000u, stored.size());
        // The stray bytes were added to the samples only, never to data, so any of them handed on
        // would break this equality.
        EXPECT_EQ(ExpectedValues(format.layout, stored), Joined(sink->Samples()));
    }
}

// Test source -> adapter -> change detection -> sink: the marks of the
// original values.
TEST_F(GraphTest, ChangeDetectionBehindTheAdapterMarksEachFormatsOriginalValues)
{
    for (const FormatCase& format : kFormats)
    {
        SCOPED_TRACE(format.name);
        const std::vector<BYTE> data = Frames(format.layout, 6000, 3);
        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        graph.Add(MakeSource(source, RecordingType(format.layout), Cut(format.layout, data, 5)).Get(), L"source");
        const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
        const ComPtr<IBaseFilter> marker = CreateChangeDetection();
        ASSERT_TRUE(adapter && marker);
        ASSERT_EQ(S_OK, SettingsOf(adapter.Get())->SetChannel(format.channel));
        graph.Add(adapter.Get(), L"adapter");
        graph.Add(marker.Get(), L"change detection");
        graph.Add(MakeSink(sink).Get(), L"sink");
        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK,
                  graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), PinOf(marker.Get(), PINDIR_INPUT).Get()));
        ASSERT_EQ(S_OK, graph.Connect(PinOf(marker.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));

        graph.RunToCompletion();
        // The reference is taken from the stored values and not from what the adapter is expected
        // to hand on. The marks agree only if the mapping keeps different values apart; +0.0 and
        // -0.0, for instance, differ in their bits and must count as a change.
        EXPECT_EQ(ReferenceMarks(StoredValues(format.layout, data, format.channel)), Joined(sink->Samples()));
    }
}

TEST_F(GraphTest, RecordingsThroughTheWaveParserAndTheAdapterGetTheMarksOfTheirOriginalValues)
{
    for (const FormatCase& format : kFormats)
    {
        if (!format.parserDelivers)
            continue;
        SCOPED_TRACE(format.name);
        // A copy, because the table is const and the rate is changed for this test alone.
        WavLayout layout = format.layout;
        layout.rate = 44100;
        const std::vector<BYTE> data = Frames(layout, 60000, 19);
        // Declared before the chain, so it is destroyed after it and outlives the filters that
        // read the file.
        CTestWavFile wav(VqxMarkTest::WavBytes(layout, data), data);
        ASSERT_TRUE(wav.IsValid());
        StockWavChain chain(wav.Path());
        // As in the tests with a test source, the channel has to be chosen before the adapter's
        // input is connected.
        ASSERT_EQ(S_OK, SettingsOf(chain.adapter.Get())->SetChannel(format.channel));
        ASSERT_EQ(S_OK, chain.ConnectAll());

        chain.graph.RunToCompletion();
        EXPECT_EQ(ReferenceMarks(StoredValues(layout, data, format.channel)), chain.recorder->Bytes());
    }
}

// Recordings sox wrote (a test fixture makes them; VQX_SOX_RECORDINGS names
// their folder), every channel through the platform's parser where it
// delivers the format, else from the test source: the marks of the stored values.
TEST_F(GraphTest, SoxRecordingsThroughTheAdapterGetTheMarksOfTheirStoredValues)
{
    // Without the variable the test counts as skipped, not as passed or failed.
    const char* recordings = std::getenv("VQX_SOX_RECORDINGS");
    if (recordings == nullptr)
        GTEST_SKIP() << "no recordings: sox is not installed";
    const struct
    {
        const char* name;
        bool parserDelivers;
    } files[] = {
        {"u8-stereo.wav", true},  {"s16-stereo.wav", true}, {"s24-stereo.wav", true},   {"s32-mono.wav", true},
        {"f32-stereo.wav", true}, {"mulaw.wav", false},     {"alaw-stereo.wav", false},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.name);
        const std::string narrow = std::string(recordings) + "\\" + f.name;
        // Widens the path one char at a time, which suits names in ASCII.
        const std::wstring path(narrow.begin(), narrow.end());
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle);
        std::vector<std::uint8_t> bytes(GetFileSize(handle, nullptr));
        DWORD read = 0;
        ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(handle);
        VqxMarkTest::RecordingFile file;
        ASSERT_TRUE(VqxMarkTest::ReadRecordingFile(bytes, file));
        // Rebuilt from the file's own header, so that the type offered by the test source
        // describes the data read from the file. The parser's way does not use it.
        WavLayout layout = Layout(file.tag, file.channels, file.bits, file.extensible);
        layout.rate = file.rate;
        for (unsigned channel = 1; channel <= file.channels; ++channel)
        {
            SCOPED_TRACE(testing::Message() << "channel " << channel);
            // StoredChannelValues counts channels from 0, SetChannel from 1.
            const std::vector<std::int64_t> stored = VqxMarkTest::StoredChannelValues(file, channel - 1);
            // A recording with hardly any values would make the comparison of marks say little, so
            // more than 1000 are required.
            ASSERT_LT(1000u, stored.size());
            // Converting to 32 bits without a sign keeps the low bits: -1 becomes 0xFFFFFFFF.
            // Values of up to 32 bits that differ still differ afterwards, and the marks need no
            // more than that.
            const std::vector<BYTE> expected = ReferenceMarks(std::vector<std::uint32_t>(stored.begin(), stored.end()));
            if (f.parserDelivers)
            {
                StockWavChain chain(path);
                ASSERT_EQ(S_OK, SettingsOf(chain.adapter.Get())->SetChannel(channel));
                ASSERT_EQ(S_OK, chain.ConnectAll());
                chain.graph.RunToCompletion();
                EXPECT_EQ(expected, chain.recorder->Bytes());
                continue;
            }
            CTestSourceFilter* source = nullptr;
            CTestSinkFilter* sink = nullptr;
            FilterGraph graph;
            graph.Add(MakeSource(source, RecordingType(layout), Cut(layout, file.data, 13)).Get(), L"source");
            const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
            const ComPtr<IBaseFilter> marker = CreateChangeDetection();
            ASSERT_TRUE(adapter && marker);
            ASSERT_EQ(S_OK, SettingsOf(adapter.Get())->SetChannel(channel));
            graph.Add(adapter.Get(), L"adapter");
            graph.Add(marker.Get(), L"change detection");
            graph.Add(MakeSink(sink).Get(), L"sink");
            ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
            ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(),
                                          PinOf(marker.Get(), PINDIR_INPUT).Get()));
            ASSERT_EQ(S_OK, graph.Connect(PinOf(marker.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
            graph.RunToCompletion();
            EXPECT_EQ(expected, Joined(sink->Samples()));
        }
    }
}

// A type a sample carries changes the mapping from that sample on: 24-bit
// stereo, then 8-bit unsigned stereo, channel 2 of both, each sample's
// values mapped by its own type, the new output type on its first sample.
TEST_F(GraphTest, AdapterMapsASamplesNewTypeFromThatSampleOn)
{
    const WavLayout wide = Layout(WAVE_FORMAT_PCM, 2, 24);
    const WavLayout narrow = Layout(WAVE_FORMAT_PCM, 2, 8);
    const std::vector<BYTE> first = Frames(wide, 3000, 41);
    const std::vector<BYTE> second = Frames(narrow, 3000, 43);
    TestScript script = Cut(wide, first, 47);
    TestScript after = Cut(narrow, second, 53);
    // Cut marks the first sample of every script as a discontinuity. That is taken back here, so
    // the stream runs on and only the new type sets this sample apart.
    after.front().discontinuity = false;
    after.front().mediaType = std::make_shared<CMediaType>(RecordingType(narrow));
    script.insert(script.end(), after.begin(), after.end());

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    graph.Add(MakeSource(source, RecordingType(wide), script).Get(), L"source");
    const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
    ASSERT_TRUE(adapter);
    // Both types have two channels, so channel 2 stays valid across the change.
    ASSERT_EQ(S_OK, SettingsOf(adapter.Get())->SetChannel(2));
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(MakeSink(sink).Get(), L"sink");
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    graph.RunToCompletion();

    // The expected bytes change width in the middle: 3000 values of 4 bytes from the 24-bit part,
    // then 3000 of 1 byte, 15000 in all.
    std::vector<BYTE> expected = ExpectedValues(wide, StoredValues(wide, first, 2));
    const std::vector<BYTE> then = ExpectedValues(narrow, StoredValues(narrow, second, 2));
    expected.insert(expected.end(), then.begin(), then.end());
    const std::vector<ReceivedSample> received = sink->Samples();
    EXPECT_EQ(expected, Joined(received));
    // The first sample of the new type says so, with one 8-bit channel.
    size_t changed = 0;
    for (const ReceivedSample& sample : received)
        if (sample.mediaType)
        {
            ++changed;
            const SignalFields fields = ReadSignalFields(*sample.mediaType);
            EXPECT_EQ(kTagB370, fields.tag);
            EXPECT_EQ(1, fields.channels);
            EXPECT_EQ(8, fields.bits);
        }
    // The checks in the loop run only for samples that carry a type. The count makes sure that
    // there was one, and that the type was not sent again on later samples.
    EXPECT_EQ(1u, changed);
}

// The refusal published as the thread's error object, as an application
// reads it after a failed connection.
std::wstring ErrorDescription()
{
    // GetErrorInfo hands the error object over and clears it for the thread, so a second call
    // without a new refusal gives the placeholder text.
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return L"(no error object)";
    // The caller of GetDescription owns the string it returns; the holder frees it.
    Velotra::UniqueBstr text;
    info->GetDescription(text.Put());
    return Velotra::TextOf(text);
}

TEST_F(GraphTest, AdapterRefusesWhatItCannotMapWithATextNamingTheFormat)
{
    WavLayout adpcm = Layout(0x0011, 1, 4);
    // Set by hand for the compressed formats, whose blocks do not follow from channels times bytes
    // per value.
    adpcm.blockAlign = 256;
    WavLayout mp3 = Layout(0x0055, 2, 0);
    mp3.blockAlign = 1;
    WavLayout extensibleAdpcm = Layout(0x0002, 1, 4, true);
    extensibleAdpcm.blockAlign = 256;
    WavLayout unknown = Layout(0x1234, 1, 16);
    WavLayout misaligned = Layout(WAVE_FORMAT_PCM, 2, 24);
    // Two channels of 3 bytes take 6, so 8 contradicts the rest of the format. The expected text
    // names both numbers.
    misaligned.blockAlign = 8;
    struct Refusal
    {
        const char* name;
        WavLayout layout;
        unsigned channel;
        const wchar_t* text;
    };
    // Each text must match in full, so a change to the adapter's wording has to be made here too.
    // The row asking for channel 3 of 2 is refused only at connection: with nothing connected,
    // SetChannel accepts 3.
    const Refusal refusals[] = {
        {"64-bit float", Layout(kFloat, 1, 64), 1, L"64-bit float: wider than the filter's 32 bits, not marked"},
        {"IMA ADPCM", adpcm, 1, L"IMA ADPCM: compressed, not marked"},
        {"MP3", mp3, 1, L"MP3: compressed, not marked"},
        {"extensible ADPCM", extensibleAdpcm, 1, L"Microsoft ADPCM (extensible): compressed, not marked"},
        {"unknown tag", unknown, 1,
         L"format tag 0x1234: not a format the adapter maps (PCM, float, mu-law, A-law or the signal tags), not "
         L"marked"},
        {"16-bit mu-law", Layout(kMuLaw, 1, 16), 1, L"16-bit mu-law: 8-bit codes only, not marked"},
        {"channel 3 of 2", Layout(WAVE_FORMAT_PCM, 2, 16), 3, L"16-bit PCM: channel 3 asked for, the input has 2"},
        {"block alignment", misaligned, 1,
         L"24-bit PCM: block alignment 8 where 2 channels of 3 bytes take 6, not marked"},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.name);
        CTestSourceFilter* source = nullptr;
        FilterGraph graph;
        // The script is empty because the graph never runs; the type offered is enough for the
        // refusal.
        graph.Add(MakeSource(source, RecordingType(refusal.layout), {}).Get(), L"source");
        const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
        ASSERT_TRUE(adapter);
        ASSERT_EQ(S_OK, SettingsOf(adapter.Get())->SetChannel(refusal.channel));
        graph.Add(adapter.Get(), L"adapter");
        // Clears what an earlier call may have left on this thread, so the text read below comes
        // from this connection attempt.
        SetErrorInfo(0, nullptr);
        EXPECT_TRUE(FAILED(graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get())));
        EXPECT_EQ(refusal.text, ErrorDescription());
        EXPECT_FALSE(IsConnected(PinOf(adapter.Get(), PINDIR_INPUT).Get()));
    }
}

// The platform's parser offers a 64-bit float recording as it is (as an
// extensible format); the adapter refuses it at connection, in words.
TEST_F(GraphTest, WaveParsersDoubleFloatIsRefusedByTheAdapterWithTheFormatsName)
{
    const WavLayout doubles = Layout(kFloat, 1, 64);
    // 1000 values of 8 bytes. Their content plays no part, as the graph is not run.
    const std::vector<BYTE> data(8 * 1000, 0x11);
    CTestWavFile wav(VqxMarkTest::WavBytes(doubles, data), data);
    ASSERT_TRUE(wav.IsValid());
    StockWavChain chain(wav.Path());
    // The parser is connected in a step of its own. That this succeeds shows the failure below
    // belongs to the adapter's connection.
    ASSERT_EQ(S_OK, chain.ConnectParser());
    SetErrorInfo(0, nullptr);
    EXPECT_TRUE(FAILED(chain.ConnectAdapter()));
    EXPECT_EQ(L"64-bit float (extensible): wider than the filter's 32 bits, not marked", ErrorDescription());
}

// Channel setting: its range, the state and connection it may change in,
// the page's notification of a change.
TEST_F(GraphTest, AdapterChannelIsSetWhileStoppedToOneTheInputHas)
{
    const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
    ASSERT_TRUE(adapter);
    const ComPtr<IVqxSignalAdapter> settings = SettingsOf(adapter.Get());
    ULONG channel = 0;
    EXPECT_EQ(E_POINTER, settings->GetChannel(nullptr));
    ASSERT_EQ(S_OK, settings->GetChannel(&channel));
    EXPECT_EQ(1u, channel);
    // A change, and only a change, reaches a property page's window.
    NotificationWindow window;
    ComPtr<IVqxNotifyPropertyPage> notify;
    ASSERT_EQ(S_OK, adapter.As(&notify));
    ASSERT_EQ(S_OK, notify->SetNotifyWindow(window.Handle()));
    ASSERT_EQ(S_OK, notify->SetChangeMessage(kTestMessage));
    // Empties the window of messages received so far, so the next Take shows only what the
    // SetChannel calls caused.
    window.Take();
    EXPECT_EQ(E_INVALIDARG, settings->SetChannel(0));
    // The limits are 1 to 64 while nothing is connected. The two refused calls, and the one that
    // sets the current value again, must send nothing.
    EXPECT_EQ(E_INVALIDARG, settings->SetChannel(65));
    EXPECT_EQ(S_OK, settings->SetChannel(1));
    EXPECT_TRUE(window.Take().empty());
    EXPECT_EQ(S_OK, settings->SetChannel(64));
    const auto sent = window.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kTestMessage, sent[0].first);
    // Back to 1, because the two-channel input connected below would be refused with channel 64.
    EXPECT_EQ(S_OK, settings->SetChannel(1));
    // The window is destroyed before the adapter, which was declared first, so the adapter must
    // not keep its handle.
    ASSERT_EQ(S_OK, notify->SetNotifyWindow(nullptr));

    const std::vector<BYTE> data = Frames(Layout(WAVE_FORMAT_PCM, 2, 16), 2000, 23);
    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    graph.Add(
        MakeSource(source, RecordingType(Layout(WAVE_FORMAT_PCM, 2, 16)), Cut(Layout(WAVE_FORMAT_PCM, 2, 16), data, 29))
            .Get(),
        L"source");
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(MakeSink(sink).Get(), L"sink");
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    // Once the input is connected, its own channel count is the limit: 3 is within 1 to 64 but
    // beyond the two channels here.
    EXPECT_EQ(E_INVALIDARG, settings->SetChannel(3));
    EXPECT_EQ(S_OK, settings->SetChannel(2));

    ASSERT_EQ(S_OK, graph.control->Pause());
    EXPECT_EQ(VFW_E_WRONG_STATE, settings->SetChannel(1));
    EXPECT_EQ(S_OK, settings->SetChannel(2)); // no change
    // The refused call must have left the setting at 2.
    ASSERT_EQ(S_OK, settings->GetChannel(&channel));
    EXPECT_EQ(2u, channel);
    graph.control->Stop();

    // The channel set while connected is the one handed on.
    graph.RunToCompletion();
    const WavLayout layout = Layout(WAVE_FORMAT_PCM, 2, 16);
    EXPECT_EQ(ExpectedValues(layout, StoredValues(layout, data, 2)), Joined(sink->Samples()));
}

// Saves with the clear-dirty argument TRUE. The persistence test relies on this when it expects
// IsDirty to give S_FALSE after a call.
std::vector<BYTE> Saved(IBaseFilter* filter)
{
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(S_OK, filter->QueryInterface(IID_PPV_ARGS(&persist)));
    ComPtr<IStream> stream = Velotra::Adopt(SHCreateMemStream(nullptr, 0));
    EXPECT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
    // With STATFLAG_NONAME no name is returned, so there is no string to free.
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    const LARGE_INTEGER zero{};
    // Save leaves the position at the end of what it wrote; without going back to the start, Read
    // would find nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

// Feeds the filter the characters of the text without a terminating null: 12 characters make a
// stream of 24 bytes. The result goes back unchecked, since some callers expect a failure.
HRESULT Load(IBaseFilter* filter, const std::wstring& text)
{
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(S_OK, filter->QueryInterface(IID_PPV_ARGS(&persist)));
    ComPtr<IStream> stream = Velotra::Adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()),
                                                              static_cast<UINT>(text.size() * sizeof(wchar_t))));
    return persist->Load(stream.Get());
}

// The reverse of what Load does with its text: every two bytes are one character, so 48 bytes give
// 24.
std::wstring AsText(const std::vector<BYTE>& bytes)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// Version 1 adds the channel to the stamp; a stream of version 0 (written
// before the adapter had settings) still loads, as channel 1.
TEST_F(GraphTest, AdapterPersistsItsChannelAndLoadsTheFirstLayout)
{
    const ComPtr<IBaseFilter> adapter = Create(CLSID_VqxSignalAdapter);
    ASSERT_TRUE(adapter);
    const ComPtr<IVqxSignalAdapter> settings = SettingsOf(adapter.Get());
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, adapter.As(&persist));
    // Each field is a number of eleven digits and a space. The first is the version, the second
    // the channel, here the default 1.
    EXPECT_EQ(L"00000000001 00000000001 ", AsText(Saved(adapter.Get())));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ASSERT_EQ(S_OK, settings->SetChannel(7));
    EXPECT_EQ(S_OK, persist->IsDirty());
    EXPECT_EQ(L"00000000001 00000000007 ", AsText(Saved(adapter.Get())));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, persist->GetSizeMax(&size));
    // Two fields of 12 characters at 2 bytes each.
    EXPECT_EQ(48u, size.QuadPart);

    // A second adapter starts at channel 1, so the 7 read from it below can only have come from
    // the stream.
    const ComPtr<IBaseFilter> other = Create(CLSID_VqxSignalAdapter);
    ASSERT_TRUE(other);
    const ComPtr<IVqxSignalAdapter> otherSettings = SettingsOf(other.Get());
    ULONG channel = 0;
    ASSERT_EQ(S_OK, Load(other.Get(), AsText(Saved(adapter.Get()))));
    ASSERT_EQ(S_OK, otherSettings->GetChannel(&channel));
    EXPECT_EQ(7u, channel);
    // The adapter stands at 7 at this point, so the 1 read next shows that the old layout sets the
    // channel instead of leaving it alone.
    EXPECT_EQ(S_OK, Load(other.Get(), L"00000000000 "));
    ASSERT_EQ(S_OK, otherSettings->GetChannel(&channel));
    EXPECT_EQ(1u, channel);

    // Broken or later streams change nothing.
    ASSERT_EQ(S_OK, otherSettings->SetChannel(5));
    // In order: channel 0 and channel 65, both outside 1 to 64; version 1 with its channel
    // missing; a channel with a letter among its digits; and version 2, which is later than the
    // one written.
    const wchar_t* const broken[] = {L"00000000001 00000000000 ", L"00000000001 00000000065 ", L"00000000001 ",
                                     L"00000000001 0000000x002 ", L"00000000002 00000000002 "};
    for (size_t i = 0; i < std::size(broken); ++i)
    {
        SCOPED_TRACE(testing::Message() << "stream " << i);
        EXPECT_TRUE(FAILED(Load(other.Get(), broken[i])));
        // The channel is not set again between streams, so the 5 has to survive all of them in
        // turn.
        ASSERT_EQ(S_OK, otherSettings->GetChannel(&channel));
        EXPECT_EQ(5u, channel);
    }
}

} // namespace
