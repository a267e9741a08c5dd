// Format-block accessors: family recognition by GUIDs and block length, the
// field offsets of each family, and no access outside a short block.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <mmreg.h>
#include <uuids.h>
#include <gtest/gtest.h>

#include "velomediatype.h"
#include "vqxinterfaces.h"
#include "diagnostics/veloexception.h"

namespace MT = Velotra::MediaType;
using Family = MT::Family;

namespace
{
// A media type over a block this test owns, with guard bytes behind it.
struct TestType
{
    // Describes the block in storage but does not own it; pbFormat points into the vector.
    AM_MEDIA_TYPE mt{};
    // Holds the block and eight guard bytes of 0xEE. For a block of 18 bytes it is 26 long, and
    // the last eight must keep their value.
    std::vector<BYTE> storage;

    // Zeroes the block but not the guard, and cbFormat counts the block alone. Code that trusts
    // cbFormat stays off the guard, and a write past the end shows when storage is compared.
    TestType(const GUID& major, const GUID& sub, const GUID& format, size_t size)
        : storage(size + 8, 0xEE)
    {
        mt.majortype = major;
        mt.subtype = sub;
        mt.formattype = format;
        mt.cbFormat = static_cast<ULONG>(size);
        mt.pbFormat = storage.data();
        std::memset(storage.data(), 0, size);
    }
    // Copies point into their own storage.
    TestType(const TestType& other)
        : mt(other.mt)
        , storage(other.storage)
    {
        // A copied vector lies at another address, so the pointer copied with mt would still lead
        // to the source object's block. The case tables depend on this, since a braced list copies
        // its elements into the vector. A null pointer stays null.
        mt.pbFormat = other.mt.pbFormat != nullptr ? storage.data() : nullptr;
    }
    // Memberwise assignment would copy pbFormat and leave it pointing into the other object.
    TestType& operator=(const TestType&) = delete;

    // Goes through memcpy because fields may lie unaligned, such as a double at offset 4. The
    // offset is not checked; the caller keeps it inside storage.
    template <typename T>
    void Put(size_t offset, T value)
    {
        std::memcpy(storage.data() + offset, &value, sizeof value);
    }
    // The counterpart of Put, with the same duty on the caller to stay inside storage.
    template <typename T>
    T At(size_t offset) const
    {
        T value;
        std::memcpy(&value, storage.data() + offset, sizeof value);
        return value;
    }
};

TestType Audio(size_t size = sizeof(WAVEFORMATEX))
{
    return {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, size};
}
// This maker and the two below it share one subtype; major type and format type tell the three
// families apart.
TestType Signal(size_t size = sizeof(VQXSIGNALFORMAT))
{
    return {MEDIATYPE_VqxSignal, MEDIASUBTYPE_VqxSignal, FORMAT_VqxSignal, size};
}
TestType Signal2(size_t size = sizeof(VQXSIGNALFORMAT2))
{
    return {MEDIATYPE_VqxSignal2, MEDIASUBTYPE_VqxSignal, FORMAT_VqxSignal2, size};
}
TestType SignalEx(size_t size = sizeof(VQXSIGNALFORMATEX))
{
    return {MEDIATYPE_VqxSignalEx, MEDIASUBTYPE_VqxSignal, FORMAT_VqxSignalEx, size};
}
} // namespace

// The shortest block accepted ends with the last field the accessors read. The two-byte bit depth
// lies at offset 14, 22 or 38, which gives 16, 24 and 40 bytes; blocks of 15, 23 and 39 are
// refused.
TEST(MediaTypeFamily, RecognisedByGuidsAndBlockLength)
{
    struct Case
    {
        const char* name;
        TestType type;
        Family expected;
    };
    // In the rows with a wrong GUID the block is long enough, so the GUID alone must cause the
    // refusal. The subtype matters for the signal families but not for audio, where GUID_NULL
    // passes.
    std::vector<Case> cases = {
        {"audio", Audio(), Family::Audio},
        {"audio, any subtype", {MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, 18}, Family::Audio},
        {"audio, 16-byte block", Audio(16), Family::Audio},
        {"audio, 15-byte block", Audio(15), Family::None},
        {"audio, wrong format type", {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VqxSignal, 18}, Family::None},
        {"signal", Signal(), Family::Signal},
        {"signal, 15-byte block", Signal(15), Family::None},
        {"signal, wrong subtype", {MEDIATYPE_VqxSignal, MEDIASUBTYPE_PCM, FORMAT_VqxSignal, 16}, Family::None},
        {"signal-2", Signal2(), Family::Signal2},
        {"signal-2, 23-byte block", Signal2(23), Family::None},
        {"signal-2, signal format type",
         {MEDIATYPE_VqxSignal2, MEDIASUBTYPE_VqxSignal, FORMAT_VqxSignal, 24},
         Family::None},
        {"extended", SignalEx(), Family::SignalEx},
        {"extended, 39-byte block", SignalEx(39), Family::None},
        {"extended, wrong subtype", {MEDIATYPE_VqxSignalEx, GUID_NULL, FORMAT_VqxSignalEx, 40}, Family::None},
        {"video", {MEDIATYPE_Video, MEDIASUBTYPE_VqxSignal, FORMAT_WaveFormatEx, 18}, Family::None},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.expected, MT::GetFamily(c.type.mt)) << c.name;

    // A family's GUIDs with no block at all.
    TestType noBlock = Audio();
    // cbFormat still gives the full length, so the pointer has to be checked as well as the size.
    noBlock.mt.pbFormat = nullptr;
    EXPECT_EQ(Family::None, MT::GetFamily(noBlock.mt));

    // The temporary lives to the end of the statement, so its block is valid during the call.
    EXPECT_TRUE(MT::IsAudioFamily(Audio().mt));
    EXPECT_TRUE(MT::IsSignalFamily(Signal().mt));
    EXPECT_TRUE(MT::IsSignal2Family(Signal2().mt));
    EXPECT_TRUE(MT::IsSignalExFamily(SignalEx().mt));
    // Both families share the subtype, and the longer block would satisfy the shorter family's
    // length, so the other GUIDs must decide.
    EXPECT_FALSE(MT::IsSignalFamily(Signal2().mt));
}

// Format tag and channels lie at offsets 0 and 2 in each family; block align and bit depth move.
// Reading and writing are checked against raw bytes, so a getter and a setter that share a wrong
// offset cannot cover for each other.
TEST(MediaTypeAccessors, ReadAndWriteEachFamilysOffsets)
{
    struct Case
    {
        const char* name;
        TestType type;
        size_t alignOffset;
        size_t bitsOffset;
    };
    std::vector<Case> cases = {
        {"audio", Audio(), 12, 14},
        {"signal", Signal(), 12, 14},
        {"signal-2", Signal2(), 20, 22},
        {"extended", SignalEx(), 36, 38},
    };
    for (auto& c : cases)
    {
        TestType& t = c.type;
        // Four different values, so an accessor that reads a neighbouring field gives a wrong
        // answer.
        t.Put<WORD>(0, 0xB370);
        t.Put<WORD>(2, 3);
        t.Put<WORD>(c.alignOffset, 6);
        t.Put<WORD>(c.bitsOffset, 16);
        EXPECT_EQ(0xB370, MT::GetFormatTag(t.mt)) << c.name;
        EXPECT_EQ(3, MT::GetChannels(t.mt)) << c.name;
        EXPECT_EQ(6, MT::GetBlockAlign(t.mt)) << c.name;
        EXPECT_EQ(16, MT::GetBitsPerSample(t.mt)) << c.name;
        // Read once, the same fields.
        const MT::FormatFields fields = MT::ReadFormatFields(t.mt);
        EXPECT_EQ(MT::GetFamily(t.mt), fields.family) << c.name;
        EXPECT_EQ(0xB370, fields.formatTag) << c.name;
        EXPECT_EQ(3, fields.channels) << c.name;
        EXPECT_EQ(6, fields.blockAlign) << c.name;
        EXPECT_EQ(16, fields.bitsPerSample) << c.name;

        // A copy of the block as read, guard included. The same three writes are made on it by
        // hand, and comparing all bytes finds any further write.
        std::vector<BYTE> expected = t.storage;
        const auto put = [&](size_t offset, WORD value) { std::memcpy(expected.data() + offset, &value, 2); };
        MT::SetFormatTag(0xB380, t.mt);
        // The setters store what they are given and do not work out related fields: 3 channels of
        // 32 bits would make 12, yet the 4 must stay.
        MT::SetBlockAlign(4, t.mt);
        MT::SetBitsPerSample(32, t.mt);
        put(0, 0xB380);
        put(c.alignOffset, 4);
        put(c.bitsOffset, 32);
        EXPECT_EQ(expected, t.storage) << c.name << ": only the three fields change";
    }
}

// Calls each of the eight accessors on each of the five unknown types, 40 calls in all, and
// expects an exception and an untouched block every time.
TEST(MediaTypeAccessors, UnknownFormatThrowsBeforeTouchingTheBlock)
{
    using Accessor = std::function<void(AM_MEDIA_TYPE&)>;
    struct Case
    {
        // The qualified name as the exception's source must quote it, followed by ().
        const char* function;
        Accessor call;
    };
    const std::vector<Case> accessors = {
        {"Velotra::MediaType::GetFormatTag", [](AM_MEDIA_TYPE& mt) { MT::GetFormatTag(mt); }},
        {"Velotra::MediaType::SetFormatTag", [](AM_MEDIA_TYPE& mt) { MT::SetFormatTag(1, mt); }},
        {"Velotra::MediaType::GetChannels", [](AM_MEDIA_TYPE& mt) { MT::GetChannels(mt); }},
        {"Velotra::MediaType::GetBitsPerSample", [](AM_MEDIA_TYPE& mt) { MT::GetBitsPerSample(mt); }},
        {"Velotra::MediaType::SetBitsPerSample", [](AM_MEDIA_TYPE& mt) { MT::SetBitsPerSample(8, mt); }},
        {"Velotra::MediaType::GetBlockAlign", [](AM_MEDIA_TYPE& mt) { MT::GetBlockAlign(mt); }},
        {"Velotra::MediaType::SetBlockAlign", [](AM_MEDIA_TYPE& mt) { MT::SetBlockAlign(1, mt); }},
        {"Velotra::MediaType::SetFormat", [](AM_MEDIA_TYPE& mt) { MT::SetFormat(0xB370, mt); }},
    };
    // Short blocks of each family: the fields lie past their end.
    std::vector<TestType> unknown = {
        Audio(14), Signal(12), Signal2(23), SignalEx(38), {MEDIATYPE_Video, GUID_NULL, FORMAT_WaveFormatEx, 18}};
    // Read once, a type of no family is none, and no field is read past its block.
    for (auto& type : unknown)
    {
        const MT::FormatFields fields = MT::ReadFormatFields(type.mt);
        EXPECT_EQ(MT::Family::None, fields.family);
        // The OR of the four is 0 just when each of them is 0.
        EXPECT_EQ(0, fields.formatTag | fields.channels | fields.blockAlign | fields.bitsPerSample);
    }
    for (const auto& accessor : accessors)
    {
        for (auto& type : unknown)
        {
            const std::vector<BYTE> before = type.storage;
            try
            {
                accessor.call(type.mt);
                // Reached when the accessor returned normally. The failure is not fatal, so the
                // remaining pairs are still tried.
                ADD_FAILURE() << accessor.function << " did not throw";
            }
            catch (const Velotra::CVeloException& e)
            {
                EXPECT_EQ(L"Unknown Media Type Format.", e.GetDescription(false)) << accessor.function;
                // Widens the name character by character, which is enough for plain ASCII.
                const std::wstring function(accessor.function, accessor.function + std::strlen(accessor.function));
                EXPECT_NE(std::wstring::npos, e.GetSource().find(L"'" + function + L"()'")) << accessor.function;
            }
            // Compared after the exception, so a write made before the throw is found too.
            EXPECT_EQ(before, type.storage) << accessor.function;
        }
    }
}

// SetFormat keeps channels and rate, sets 8 bits, makes the block align equal to the channel count
// and the average rate * channels. For 2 channels at 1000 that is an align of 2 and an average of
// 2000. In the overflow row 2 * 0x80000001 is 0x100000002, of which 2 remains.
TEST(MediaTypeSetFormat, RewritesToEightBitValues)
{
    // Audio and signal: 32-bit rates, the product's low 32 bits kept.
    struct Case
    {
        const char* name;
        TestType type;
        WORD channels;
        DWORD rate;
        DWORD expectedAverage;
    };
    std::vector<Case> cases = {
        {"audio stereo", Audio(), 2, 1000, 2000},
        {"signal mono", Signal(), 1, 44100, 44100},
        {"audio, overflowing product", Audio(), 2, 0x80000001u, 2},
    };
    for (auto& c : cases)
    {
        TestType& t = c.type;
        t.mt.lSampleSize = 4;
        t.Put<WORD>(0, 1);
        t.Put<WORD>(2, c.channels);
        t.Put<DWORD>(4, c.rate);
        // Average, align and bit depth start with values that fit none of the expected results, so
        // a field left alone is noticed.
        t.Put<DWORD>(8, 12345);
        t.Put<WORD>(12, 4);
        t.Put<WORD>(14, 16);
        const AM_MEDIA_TYPE before = t.mt;
        MT::SetFormat(0xB370, t.mt);
        EXPECT_EQ(0xB370, t.At<WORD>(0)) << c.name;
        EXPECT_EQ(c.channels, t.At<WORD>(2)) << c.name;
        EXPECT_EQ(c.rate, t.At<DWORD>(4)) << c.name;
        EXPECT_EQ(c.expectedAverage, t.At<DWORD>(8)) << c.name;
        EXPECT_EQ(c.channels, t.At<WORD>(12)) << c.name;
        EXPECT_EQ(8, t.At<WORD>(14)) << c.name;
        // Sample size and block pointer are part of the comparison: lSampleSize stays 4 although
        // the block align has become 1 or 2.
        EXPECT_EQ(0, std::memcmp(&before, &t.mt, sizeof before)) << c.name << ": the record keeps its fields";
    }

    // Here rate and average are doubles at offsets 4 and 12, so the fraction must survive: 2500.5
    // * 1 is 2500.5. The align at 20 falls from 2 to the channel count, 1.
    TestType two = Signal2();
    two.Put<WORD>(2, 1);
    two.Put<double>(4, 2500.5);
    two.Put<WORD>(20, 2);
    two.Put<WORD>(22, 16);
    MT::SetFormat(0xB370, two.mt);
    EXPECT_EQ(0xB370, two.At<WORD>(0));
    EXPECT_EQ(2500.5, two.At<double>(4));
    EXPECT_EQ(2500.5, two.At<double>(12));
    EXPECT_EQ(1, two.At<WORD>(20));
    EXPECT_EQ(8, two.At<WORD>(22));

    // The other accessors know this family, but SetFormat refuses it and must do so before the
    // first write.
    TestType extended = SignalEx();
    const std::vector<BYTE> before = extended.storage;
    EXPECT_THROW(MT::SetFormat(0xB370, extended.mt), Velotra::CVeloException);
    EXPECT_EQ(before, extended.storage);
}
