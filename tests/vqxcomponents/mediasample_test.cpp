// Samples of the framework allocator: IMediaSample, IMediaSample2 with the
// byte count honoured, and IVqxMediaSample's property block and scales.

#include "componentstest.h"

#include <cstring>
#include <functional>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Tests what a sample stores and reports, with one sample held through three interface pointers at
// once. Set-up draws that sample from a pool of two buffers, and a test writes through one
// interface and often reads back through another, which shows that they share one state. The
// second buffer stays free, so a test can ask for another sample without blocking. A small audio
// media type with its own format block serves the tests that attach a type.
class MediaSampleTest : public ComponentTest
{
protected:
    static constexpr LONG kSize = 64;

    void SetUp() override
    {
        ComponentTest::SetUp();
        m_allocator = CommittedAllocator(2, kSize);
        ASSERT_EQ(m_allocator->GetBuffer(&m_sample, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(m_sample.As(&m_sample2), S_OK);
        ASSERT_EQ(m_sample.As(&m_vqx), S_OK);
    }

    // The interface pointers are members and would otherwise be released in the destructor, which
    // runs after TearDown and so after CoUninitialize.
    void TearDown() override
    {
        m_vqx.Reset();
        m_sample2.Reset();
        m_sample.Reset();
        m_allocator.Reset();
        ComponentTest::TearDown();
    }

    // Reads the whole structure afresh on each call, so tests can compare the state before and
    // after a write.
    AM_SAMPLE2_PROPERTIES Properties()
    {
        AM_SAMPLE2_PROPERTIES properties = {};
        EXPECT_EQ(m_sample2->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
        return properties;
    }

    ComPtr<IMemAllocator> m_allocator;
    ComPtr<IMediaSample> m_sample;
    ComPtr<IMediaSample2> m_sample2;
    ComPtr<IVqxMediaSample> m_vqx;
};

// A media type with a small format block.
struct TestType
{
    // Mono 16-bit PCM at 8000 Hz: 2 bytes per block, hence 16000 bytes per second.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    // The last field points at the format member of this same object, so a copied TestType would
    // still refer to the format of the original. The format is declared first and is therefore
    // initialised first.
    AM_MEDIA_TYPE type = {MEDIATYPE_Audio,
                          MEDIASUBTYPE_PCM,
                          TRUE,
                          FALSE,
                          2,
                          FORMAT_WaveFormatEx,
                          nullptr,
                          sizeof(WAVEFORMATEX),
                          reinterpret_cast<BYTE*>(&format)};
};
} // namespace

TEST_F(MediaSampleTest, AnswersTheThreeSampleInterfacesWithOneIdentity)
{
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(m_sample.As(&a), S_OK);
    ASSERT_EQ(m_vqx.As(&b), S_OK);
    // COM identity is defined by the IUnknown pointer: equal pointers mean one object, whichever
    // interface the query started from.
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IVqxMediaSampleEx> ex;
    ASSERT_EQ(m_sample.As(&ex), S_OK);
    EXPECT_EQ(static_cast<IVqxMediaSample*>(ex.Get()), m_vqx.Get()) << "the extension is IVqxMediaSample itself";
    ComPtr<IMemAllocator> notAnAllocator;
    EXPECT_EQ(m_sample.As(&notAnAllocator), E_NOINTERFACE);
}

TEST_F(MediaSampleTest, NullOutPointersGiveEPointer)
{
    REFERENCE_TIME t = 0;
    LONGLONG m = 0;
    ULONG cb = 0;
    BYTE* block = nullptr;
    // Each call has one null pointer and otherwise valid arguments, so the null alone accounts for
    // E_POINTER. Keeping the calls as functions lets the loop name the one that fails.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"QueryInterface", [&] { return m_sample->QueryInterface(IID_IMediaSample, nullptr); }},
        {"GetPointer", [&] { return m_sample->GetPointer(nullptr); }},
        {"GetTime start", [&] { return m_sample->GetTime(nullptr, &t); }},
        {"GetTime end", [&] { return m_sample->GetTime(&t, nullptr); }},
        {"GetMediaType", [&] { return m_sample->GetMediaType(nullptr); }},
        {"GetMediaTime start", [&] { return m_sample->GetMediaTime(nullptr, &m); }},
        {"GetMediaTime end", [&] { return m_sample->GetMediaTime(&m, nullptr); }},
        {"SetMediaTime end", [&] { return m_sample->SetMediaTime(&m, nullptr); }},
        {"GetProperties", [&] { return m_sample2->GetProperties(16, nullptr); }},
        {"SetProperties", [&] { return m_sample2->SetProperties(16, nullptr); }},
        {"GetPropertyBlock size", [&] { return m_vqx->GetPropertyBlock(nullptr, &block); }},
        {"GetPropertyBlock block", [&] { return m_vqx->GetPropertyBlock(&cb, nullptr); }},
        {"SetPropertyBlock", [&] { return m_vqx->SetPropertyBlock(4, nullptr); }},
        {"GetScale1", [&] { return m_vqx->GetScale1(nullptr); }},
        {"GetScale2", [&] { return m_vqx->GetScale2(nullptr); }},
        {"GetPropertyBlockSize",
         [&] {
             ComPtr<IVqxMediaSampleEx> ex;
             return SUCCEEDED(m_vqx.As(&ex)) ? ex->GetPropertyBlockSize(nullptr) : E_NOINTERFACE;
         }},
    };
    for (const auto& [what, call] : calls)
        EXPECT_EQ(call(), E_POINTER) << what;
}

TEST_F(MediaSampleTest, TimesFlagsLengthAndMediaTypeBehaveAsDocumented)
{
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(m_sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME s = 100, e = 200;
    // With a start time only, GetTime still fills in a stop time, one unit after the start (100
    // gives 101), and says so through its success code.
    m_sample->SetTime(&s, nullptr);
    EXPECT_EQ(m_sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(stop, 101);
    m_sample->SetTime(&s, &e);
    EXPECT_EQ(m_sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 200);
    // Two null pointers clear the times, so the sample is back to reporting none.
    m_sample->SetTime(nullptr, nullptr);
    EXPECT_EQ(m_sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    LONGLONG m1 = 0, m2 = 0;
    EXPECT_EQ(m_sample->GetMediaTime(&m1, &m2), VFW_E_MEDIA_TIME_NOT_SET);
    LONGLONG a = 7, b = 9;
    ASSERT_EQ(m_sample->SetMediaTime(&a, &b), S_OK);
    EXPECT_EQ(m_sample->GetMediaTime(&m1, &m2), S_OK);
    EXPECT_EQ(m1, 7);
    EXPECT_EQ(m2, 9);

    // Pairs each setter with its getter as member pointers, so one loop covers the three flags:
    // off at first, on after TRUE, off again after FALSE.
    struct Flag
    {
        const char* what;
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
        HRESULT (STDMETHODCALLTYPE IMediaSample::*is)();
    };
    for (const Flag& flag : {Flag{"sync point", &IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
                             Flag{"preroll", &IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
                             Flag{"discontinuity", &IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}})
    {
        EXPECT_EQ((m_sample.Get()->*flag.is)(), S_FALSE) << flag.what;
        (m_sample.Get()->*flag.set)(TRUE);
        EXPECT_EQ((m_sample.Get()->*flag.is)(), S_OK) << flag.what;
        (m_sample.Get()->*flag.set)(FALSE);
        EXPECT_EQ((m_sample.Get()->*flag.is)(), S_FALSE) << flag.what;
    }

    // The full 64 bytes are allowed. 65 and -1 are both refused, and with the same code.
    EXPECT_EQ(m_sample->SetActualDataLength(kSize), S_OK);
    EXPECT_EQ(m_sample->SetActualDataLength(kSize + 1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(m_sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(m_sample->SetActualDataLength(10), S_OK);
    EXPECT_EQ(m_sample->GetActualDataLength(), 10);

    // Starts as a non-null dummy value, so the null check below proves that the call cleared it
    // even though there was no type to return.
    AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(m_sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    TestType given;
    ASSERT_EQ(m_sample->SetMediaType(&given.type), S_OK);
    given.format.nChannels = 5; // the sample holds its own copy
    ASSERT_EQ(m_sample->GetMediaType(&type), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->majortype, MEDIATYPE_Audio);
    ASSERT_EQ(type->cbFormat, sizeof(WAVEFORMATEX));
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(type->pbFormat)->nChannels, 1);
    // GetMediaType hands out an allocated copy with its own format block, and the caller has to
    // free both.
    DeleteMediaType(type);
    // The type and the type-changed mark go together: setting a type through IMediaSample shows up
    // in the IMediaSample2 flags.
    EXPECT_NE(Properties().dwSampleFlags & AM_SAMPLE_TYPECHANGED, 0u);

    // Copies the structure only, so cbFormat keeps the length of the format block while the
    // pointer to it is removed.
    AM_MEDIA_TYPE broken = given.type;
    broken.pbFormat = nullptr; // a length without a block
    EXPECT_EQ(m_sample->SetMediaType(&broken), E_INVALIDARG);
    // A null type is valid input and removes the stored one, unlike the broken type just refused.
    ASSERT_EQ(m_sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(m_sample->GetMediaType(&type), S_FALSE);
}

TEST_F(MediaSampleTest, GetPropertiesWritesNoMoreThanTheByteCount)
{
    REFERENCE_TIME s = 5, e = 6;
    m_sample->SetTime(&s, &e);
    m_sample->SetActualDataLength(12);
    // Eight bytes longer than the structure, so that a write past its end would also be seen.
    BYTE bytes[sizeof(AM_SAMPLE2_PROPERTIES) + 8];
    std::memset(bytes, 0xCC, sizeof(bytes));
    // 16 bytes cover exactly the first four 4-byte fields: the size, the type-specific flags, the
    // sample flags and the actual length.
    ASSERT_EQ(m_sample2->GetProperties(16, bytes), S_OK);
    AM_SAMPLE2_PROPERTIES read = {};
    std::memcpy(&read, bytes, 16);
    // The size field reports the bytes written, not the size of the full structure.
    EXPECT_EQ(read.cbData, 16u);
    // Setting both times gives both flags; they are worked out from the sample's state.
    EXPECT_EQ(read.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    EXPECT_EQ(read.lActual, 12);
    for (size_t i = 16; i < sizeof(bytes); ++i)
        ASSERT_EQ(bytes[i], 0xCC) << "byte " << i << " written past the count";

    const AM_SAMPLE2_PROPERTIES all = Properties();
    EXPECT_EQ(all.tStart, 5);
    EXPECT_EQ(all.tStop, 6);
    EXPECT_EQ(all.dwStreamId, static_cast<DWORD>(AM_STREAM_MEDIA));
    BYTE* buffer = nullptr;
    m_sample->GetPointer(&buffer);
    EXPECT_EQ(all.pbBuffer, buffer);
    EXPECT_EQ(all.cbBuffer, kSize);
}

TEST_F(MediaSampleTest, SetPropertiesAppliesTheFieldsWithinTheByteCount)
{
    TestType given;
    ASSERT_EQ(m_sample->SetMediaType(&given.type), S_OK);

    // The framework's copy: 32 bytes, up to the stop time; the stream id and
    // the media type are not part of it, and the type-changed mark is kept.
    AM_SAMPLE2_PROPERTIES in = Properties();
    // 32 bytes are the four 4-byte fields followed by the two 8-byte times.
    in.cbData = 32;
    in.dwTypeSpecificFlags = 0x77;
    in.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TYPECHANGED;
    in.lActual = 20;
    in.tStart = 1000;
    in.tStop = 2000;
    // Lies just past the 32 bytes and differs from the current value, so it would show if the call
    // read too far.
    in.dwStreamId = AM_STREAM_CONTROL;
    ASSERT_EQ(m_sample2->SetProperties(32, reinterpret_cast<const BYTE*>(&in)), S_OK);
    AM_SAMPLE2_PROPERTIES out = Properties();
    EXPECT_EQ(out.dwTypeSpecificFlags, 0x77u);
    EXPECT_EQ(out.dwSampleFlags, in.dwSampleFlags);
    EXPECT_EQ(out.lActual, 20);
    EXPECT_EQ(out.tStart, 1000);
    EXPECT_EQ(out.tStop, 2000);
    EXPECT_EQ(out.dwStreamId, static_cast<DWORD>(AM_STREAM_MEDIA)) << "beyond the byte count";
    EXPECT_EQ(m_sample->IsSyncPoint(), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    // The type set at the start of the test must have survived, since the mark was passed in and
    // the type pointer was not.
    ASSERT_EQ(m_sample->GetMediaType(&type), S_OK);
    DeleteMediaType(type);

    // The whole structure: the stream id and the media type too.
    in = Properties();
    in.dwStreamId = AM_STREAM_CONTROL;
    // With the whole structure given, a cleared mark removes the sample's type.
    in.dwSampleFlags &= ~AM_SAMPLE_TYPECHANGED;
    ASSERT_EQ(m_sample2->SetProperties(sizeof(in), reinterpret_cast<const BYTE*>(&in)), S_OK);
    EXPECT_EQ(Properties().dwStreamId, static_cast<DWORD>(AM_STREAM_CONTROL));
    EXPECT_EQ(m_sample->GetMediaType(&type), S_FALSE) << "the type-changed mark was cleared";

    // Refused writes change nothing.
    const AM_SAMPLE2_PROPERTIES before = Properties();
    AM_SAMPLE2_PROPERTIES bad = before;
    // 65 is one byte more than the buffer holds.
    bad.lActual = kSize + 1;
    // A valid change next to the invalid one: if fields were applied before all were checked, the
    // start time would become 99.
    bad.tStart = 99;
    EXPECT_EQ(m_sample2->SetProperties(sizeof(bad), reinterpret_cast<const BYTE*>(&bad)), VFW_E_BUFFER_OVERFLOW);
    // Starts again from the good values, so the null buffer pointer is the only thing wrong in the
    // second attempt.
    bad = before;
    bad.pbBuffer = nullptr;
    bad.tStart = 99;
    EXPECT_EQ(m_sample2->SetProperties(sizeof(bad), reinterpret_cast<const BYTE*>(&bad)), E_INVALIDARG);
    // One check covers both refused writes, as each of them tried to set the same start time.
    EXPECT_EQ(Properties().tStart, before.tStart);
}

TEST_F(MediaSampleTest, PropertyBlockIsKeptByCopyAndScalesStartAtOne)
{
    ComPtr<IVqxMediaSampleEx> ex;
    ASSERT_EQ(m_vqx.As(&ex), S_OK);
    // Starts at 99 so that the 0 read back must have been written by the call.
    ULONG cb = 99;
    ASSERT_EQ(ex->GetPropertyBlockSize(&cb), S_OK);
    EXPECT_EQ(cb, 0u);
    cb = 99;
    BYTE* block = nullptr;
    ASSERT_EQ(m_vqx->GetPropertyBlock(&cb, &block), S_OK);
    EXPECT_EQ(cb, 0u);
    EXPECT_NE(block, nullptr) << "a sample without a block still hands one out";
    // The block belongs to the caller and must be freed with CoTaskMemFree, even when its size is
    // 0.
    CoTaskMemFree(block);

    BYTE mine[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(m_vqx->SetPropertyBlock(sizeof(mine), mine), S_OK);
    // Changing the source after the call shows that the sample took a copy and did not keep the
    // pointer.
    mine[0] = 42;
    ASSERT_EQ(ex->GetPropertyBlockSize(&cb), S_OK);
    EXPECT_EQ(cb, 5u);
    ASSERT_EQ(m_vqx->GetPropertyBlock(&cb, &block), S_OK);
    ASSERT_EQ(cb, 5u);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[4], 5);
    block[1] = 77; // the caller's copy
    CoTaskMemFree(block);
    // The earlier copy was changed and freed, so the original 2 can only come from the sample's
    // own block.
    ASSERT_EQ(m_vqx->GetPropertyBlock(&cb, &block), S_OK);
    EXPECT_EQ(block[1], 2);
    CoTaskMemFree(block);

    double scale = 0;
    ASSERT_EQ(m_vqx->GetScale1(&scale), S_OK);
    EXPECT_EQ(scale, 1.0);
    // 0.0078125 is 1/128 and exact in binary, so plain equality works. The second scale gets
    // another value, so that swapped slots would be noticed.
    ASSERT_EQ(m_vqx->SetScale1(0.0078125), S_OK);
    ASSERT_EQ(m_vqx->SetScale2(0.5), S_OK);
    ASSERT_EQ(m_vqx->GetScale1(&scale), S_OK);
    EXPECT_EQ(scale, 0.0078125);
    ASSERT_EQ(m_vqx->GetScale2(&scale), S_OK);
    EXPECT_EQ(scale, 0.5);
}

TEST_F(MediaSampleTest, ASampleHandedOutAgainStartsFresh)
{
    // Changes every kind of state that is checked later: block, scale, discontinuity, times and
    // length.
    BYTE block[3] = {9, 9, 9};
    m_vqx->SetPropertyBlock(sizeof(block), block);
    m_vqx->SetScale1(0.25);
    m_sample->SetDiscontinuity(TRUE);
    REFERENCE_TIME s = 1, e = 2;
    m_sample->SetTime(&s, &e);
    m_sample->SetActualDataLength(3);
    // The buffer address is how the sample is recognised later, because the interface pointers are
    // about to be released.
    BYTE* first = nullptr;
    m_sample->GetPointer(&first);
    // All three pointers refer to the same sample, so the buffer returns to the pool only when the
    // last of them is reset.
    m_vqx.Reset();
    m_sample2.Reset();
    m_sample.Reset();

    // Both buffers, so the one just returned is among them.
    ComPtr<IMediaSample> samples[2];
    // The pool hands buffers out in an order the test does not assume. Taking both makes sure the
    // returned one is included.
    for (auto& sample : samples)
        ASSERT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    for (auto& sample : samples)
    {
        BYTE* pointer = nullptr;
        sample->GetPointer(&pointer);
        if (pointer != first)
            continue;
        ComPtr<IVqxMediaSample> vqx;
        ASSERT_EQ(sample.As(&vqx), S_OK);
        ULONG cb = 99;
        BYTE* got = nullptr;
        ASSERT_EQ(vqx->GetPropertyBlock(&cb, &got), S_OK);
        CoTaskMemFree(got);
        EXPECT_EQ(cb, 0u);
        double scale = 0;
        vqx->GetScale1(&scale);
        EXPECT_EQ(scale, 1.0);
        EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
        REFERENCE_TIME t1 = 0, t2 = 0;
        EXPECT_EQ(sample->GetTime(&t1, &t2), VFW_E_SAMPLE_TIME_NOT_SET);
        // A fresh sample reports the full buffer size of 64, not the 3 set before and not 0.
        EXPECT_EQ(sample->GetActualDataLength(), kSize);
        return;
    }
    // Reached only if neither buffer has the remembered address; without it the test would pass
    // having checked nothing.
    FAIL() << "the returned buffer was not handed out again";
}

TEST_F(MediaSampleTest, GetBufferAppliesTimesAndTheSkippedFrameFlag)
{
    ComPtr<IMediaSample> sample;
    REFERENCE_TIME s = 10, e = 20;
    // Takes the second buffer of the pool, as the fixture still holds the first. The times are
    // passed by pointer and end up on the sample.
    ASSERT_EQ(m_allocator->GetBuffer(&sample, &s, &e, AM_GBF_PREVFRAMESKIPPED), S_OK);
    REFERENCE_TIME t1 = 0, t2 = 0;
    EXPECT_EQ(sample->GetTime(&t1, &t2), S_OK);
    EXPECT_EQ(t1, 10);
    EXPECT_EQ(t2, 20);
    // The flag for a skipped previous frame shows on the sample as a discontinuity.
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
}
