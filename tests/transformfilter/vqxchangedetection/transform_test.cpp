// The filter's marking state and Transform on plain samples.
#include "vqxchangedetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <oleauto.h>
#include <wrl/client.h>

#include "fakesample.h"
#include "frameworktest.h"
#include "signaltypes.h"
#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;

namespace
{

// The expected marks: C for a value that differs from the one before it, U for one that equals it.
constexpr std::uint8_t C = 127;
constexpr std::uint8_t U = 128;
// Differs from both marks, so an output byte that still holds it was not written.
constexpr BYTE kFill = 0xA5;

// The filter object with one reference for the test's lifetime.
class FilterHolder
{
public:
    FilterHolder()
        : m_filter(new CVqxChangeDetection(nullptr))
    {
        // Paired with the release in the destructor. A holder must not be copied, since the copy
        // would release a reference it never added.
        m_filter->NonDelegatingAddRef();
    }
    ~FilterHolder() { m_filter->NonDelegatingRelease(); }
    CVqxChangeDetection* operator->() const { return m_filter; }
    CVqxChangeDetection* Get() const { return m_filter; }

private:
    CVqxChangeDetection* m_filter;
};

// Sets the input type directly on the filter, without any pin connection. A failed assertion here
// leaves only this helper, and the calling test runs on.
void SetInputWidth(CVqxChangeDetection* filter, WORD bits)
{
    const CMediaType type = MakeSignalType({TestFamily::Audio, 0xB370, 1, bits});
    ASSERT_EQ(S_OK, filter->SetMediaType(PINDIR_INPUT, &type));
}

// What one Transform call left behind; out is kept whole so that tests can also look at the bytes
// beyond the marks and at the scale calls.
struct Marked
{
    HRESULT hr;
    std::vector<BYTE> marks; // the output's bytes up to its actual length
    FakeSample out;
};

// Runs one sample through Transform. The default output of 256 bytes has room for one mark per
// value in the short samples used here; the filter keeps its last value between calls, so the
// order of calls matters.
Marked MarkSample(CVqxChangeDetection* filter, const std::vector<BYTE>& bytes, bool discontinuity, long outSize = 256)
{
    FakeSample in(static_cast<long>(bytes.size()));
    in.buffer = bytes;
    in.discontinuity = discontinuity;
    Marked result{S_OK, {}, FakeSample(outSize, kFill)};
    // Cleared before the call because marks is cut at this length: if Transform fails without
    // setting it, marks comes out empty.
    result.out.actualLength = 0;
    result.hr = filter->Transform(&in, &result.out);
    result.marks.assign(result.out.buffer.begin(), result.out.buffer.begin() + result.out.actualLength);
    return result;
}

using TransformTest = FrameworkTest;

// No input type is set, so the width of 1 and the last value of 0 are the filter's initial state.
TEST_F(TransformTest, NewFilterStartsWithOneByteValuesComparedWithZero)
{
    FilterHolder filter;
    EXPECT_EQ(1, filter->BytesPerSample());
    EXPECT_EQ(0, filter->LastValue());
    EXPECT_EQ(2, filter->GetPinCount());
    CLSID clsid{};
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_VqxChangeDetection, clsid);
    // Without a discontinuity the first value is compared with 0.
    EXPECT_EQ((std::vector<BYTE>{U, C, U}), MarkSample(filter.Get(), {0, 5, 5}, false).marks);
}

// All steps run on one filter, and a step without a discontinuity compares its first value with
// the last value of the step before. Reordering or removing steps therefore changes the marks
// expected later.
TEST_F(TransformTest, MarksCarryAcrossSamplesDiscontinuitiesAndWidths)
{
    FilterHolder filter;
    SetInputWidth(filter.Get(), 16);
    struct Step
    {
        std::vector<std::int64_t> values;
        unsigned width;
        bool discontinuity;
        std::vector<BYTE> marks;
        std::int32_t last;
    };
    // After a discontinuity the first value has no predecessor and takes the mark of the second:
    // {5, 7, 7} gives C, C, U although the last value before it was 7. A value alone in its sample
    // gets U. The last value is kept sign-extended, so it stays comparable when the width changes:
    // 0xFFFF at 16 bits is -1, and 0xFF at 8 bits then counts as a repeat.
    const Step steps[] = {
        {{7, 3}, 2, false, {C, C}, 3},
        {{3, 4, 4, 2}, 2, false, {U, C, U, C}, 2},
        {{5, 5, 7}, 2, true, {U, U, C}, 7}, // seeded with 5
        {{5, 7, 7}, 2, true, {C, C, U}, 7}, // the first mark repeats the second
        {{9}, 2, true, {U}, 9},             // a lone seed
        {{9, 9}, 2, false, {U, U}, 9},      // carried over the sample boundary
        {{0xFFFF}, 2, false, {C}, -1},      // 16-bit sign extension
        {{0xFF, 0x80}, 1, false, {U, C}, -128},
        {{0xFF, 0xFF}, 1, false, {C, U}, -1},
        {{0xFFFFFFFF, 0x7FFFFFFF}, 4, false, {U, C}, 0x7FFFFFFF},
        {{-2147483647 - 1}, 4, true, {U}, -2147483647 - 1},
    };
    // Must match the 16 bits set above, because the loop sets the input type only when a step's
    // width differs from this.
    unsigned width = 2;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "width " << step.width << " first value " << step.values[0]);
        if (step.width != width)
        {
            SetInputWidth(filter.Get(), static_cast<WORD>(step.width * 8));
            width = step.width;
        }
        const Marked result = MarkSample(filter.Get(), PackValues(step.values, step.width), step.discontinuity);
        EXPECT_EQ(S_OK, result.hr);
        EXPECT_EQ(step.marks, result.marks);
        EXPECT_EQ(step.last, filter->LastValue());
        EXPECT_EQ(2, result.out.scaleCalls);
        // This is 1/128, which a double holds exactly, so comparing for equality is sound.
        EXPECT_EQ(0.0078125, result.out.scale1);
        EXPECT_EQ(0.0078125, result.out.scale2);
    }
}

TEST_F(TransformTest, EmptyAndPartialSamplesMarkOnlyWholeValues)
{
    FilterHolder filter;
    SetInputWidth(filter.Get(), 16);
    ASSERT_EQ(S_OK, MarkSample(filter.Get(), PackValues({4}, 2), false).hr);

    // An empty sample succeeds and has its scale set, but its discontinuity does not disturb the
    // last value, which stays 4.
    Marked empty = MarkSample(filter.Get(), {}, true);
    EXPECT_EQ(S_OK, empty.hr);
    EXPECT_EQ(0, empty.out.actualLength);
    EXPECT_EQ(std::vector<BYTE>(256, kFill), empty.out.buffer);
    EXPECT_EQ(2, empty.out.scaleCalls);
    EXPECT_EQ(4, filter->LastValue());

    // Five bytes of 16-bit values are two values; the fifth byte is ignored.
    std::vector<BYTE> five = PackValues({4, 6}, 2);
    five.push_back(0x33);
    const Marked partial = MarkSample(filter.Get(), five, false);
    // The first value repeats the 4 carried over from before the empty sample, hence U; 6 then
    // differs.
    EXPECT_EQ((std::vector<BYTE>{U, C}), partial.marks);
    EXPECT_EQ(kFill, partial.out.buffer[2]);
    EXPECT_EQ(6, filter->LastValue());
}

TEST_F(TransformTest, OutputWithoutScaleInterfaceStillGetsItsMarks)
{
    FilterHolder filter;
    FakeSample in(3);
    in.buffer = {1, 1, 2};
    FakeSample out(8, kFill);
    // Makes the output sample one without the scale interface; Transform must still succeed and
    // simply make no scale calls.
    out.vqxSample = false;
    EXPECT_EQ(S_OK, filter->Transform(&in, &out));
    EXPECT_EQ(3, out.actualLength);
    EXPECT_EQ((std::vector<BYTE>{C, U, C}), std::vector<BYTE>(out.buffer.begin(), out.buffer.begin() + 3));
    EXPECT_EQ(0, out.scaleCalls);
    // Zero on both samples means that Transform has released whatever references it took.
    EXPECT_EQ(0, in.References());
    EXPECT_EQ(0, out.References());
}

struct ErrorObject
{
    bool present = false;
    DWORD helpContext = 0;
    std::wstring source;
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call would find
// none. The fields keep their defaults when there is no object.
ErrorObject TakeErrorObject()
{
    ErrorObject result;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return result;
    result.present = true;
    info->GetHelpContext(&result.helpContext);
    Velotra::UniqueBstr source;
    if (SUCCEEDED(info->GetSource(source.Put())) && source)
        result.source = source.Get();
    return result;
}

// A sample the filter must refuse leaves no trace: no output byte, no
// length, no scale, and the comparison state of the stream unchanged.
TEST_F(TransformTest, RefusedSamplesLeaveOutputAndStateUntouched)
{
    struct Case
    {
        const char* what;
        long inSize;
        long inLength;
        HRESULT inPointer;
        long outSize;
        HRESULT outPointer;
        HRESULT expected;
    };
    // At 16 bits the first case has 4 values for 3 output bytes. In the second, 6 bytes would give
    // only 3 marks, which fit in 64, so it is the 4-byte input buffer that causes the refusal.
    const Case cases[] = {
        {"more values than the output holds", 8, 8, S_OK, 3, S_OK, VFW_E_BUFFER_OVERFLOW},
        {"input length beyond its buffer", 4, 6, S_OK, 64, S_OK, VFW_E_BUFFER_OVERFLOW},
        {"negative input length", 4, -2, S_OK, 64, S_OK, E_INVALIDARG},
        {"input pointer fails", 4, 4, VFW_E_NOT_COMMITTED, 64, S_OK, VFW_E_NOT_COMMITTED},
        {"output pointer fails", 4, 4, S_OK, 64, E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FilterHolder filter;
        SetInputWidth(filter.Get(), 16);
        // Gives the filter a last value other than its initial 0, so that a reset would show as
        // well as an overwrite.
        ASSERT_EQ(S_OK, MarkSample(filter.Get(), PackValues({300}, 2), false).hr);
        // Drops any earlier error object, so that the one found below comes from this Transform
        // call.
        SetErrorInfo(0, nullptr);

        FakeSample in(c.inSize, 0x11);
        in.actualLength = c.inLength;
        in.failPointer = c.inPointer;
        // A refused sample must not restart the comparison either, so it carries a discontinuity;
        // its values of 0x1111 also differ from 300.
        in.discontinuity = true;
        FakeSample out(c.outSize, kFill);
        out.actualLength = 0;
        out.failPointer = c.outPointer;
        EXPECT_EQ(c.expected, filter->Transform(&in, &out));

        EXPECT_EQ(std::vector<BYTE>(static_cast<size_t>(c.outSize), kFill), out.buffer);
        EXPECT_EQ(0, out.actualLength);
        EXPECT_EQ(0, out.scaleCalls);
        EXPECT_EQ(300, filter->LastValue());
        EXPECT_EQ(2, filter->BytesPerSample());
        EXPECT_EQ(0, out.References());

        const ErrorObject error = TakeErrorObject();
        EXPECT_TRUE(error.present);
        // The error object carries the returned HRESULT as its help context.
        EXPECT_EQ(static_cast<DWORD>(c.expected), error.helpContext);
        EXPECT_NE(error.source.find(L"CVqxChangeDetection::Transform"), std::wstring::npos) << error.source;

        // The stream goes on from the last value delivered.
        EXPECT_EQ((std::vector<BYTE>{U, C}), MarkSample(filter.Get(), PackValues({300, 301}, 2), false).marks);
    }
}

TEST_F(TransformTest, WidthFollowsTheInputTypeOnly)
{
    struct Case
    {
        SignalTypeFields fields;
        PIN_DIRECTION direction;
        USHORT width;
    };
    const Case cases[] = {
        {{TestFamily::Audio, 1, 1, 16}, PINDIR_INPUT, 2},
        {{TestFamily::Signal, 0xB380, 1, 32}, PINDIR_INPUT, 4},
        {{TestFamily::Signal2, 0xB370, 1, 8}, PINDIR_INPUT, 1},
        {{TestFamily::Audio, 1, 1, 16}, PINDIR_OUTPUT, 4},
        {{TestFamily::SignalEx, 0xB380, 1, 16}, PINDIR_INPUT, 4},
    };
    FilterHolder filter;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bits " << c.fields.bits << " direction " << c.direction);
        // Starts each case from a width of 4. The 16-bit output type and the 16-bit SignalEx input
        // type are both accepted yet still expect 4, so neither changes the width.
        SetInputWidth(filter.Get(), 32);
        const CMediaType type = MakeSignalType(c.fields);
        EXPECT_EQ(S_OK, filter->SetMediaType(c.direction, &type));
        EXPECT_EQ(c.width, filter->BytesPerSample());
    }
}

TEST_F(TransformTest, BufferSizesConvertByTheValueWidth)
{
    FilterHolder filter;
    struct Case
    {
        WORD bits;
        ULONG inputSize, outputSize; // input to output
        ULONG outSize, inSize;       // output to input
    };
    const Case cases[] = {
        {8, 4096, 4096, 1000, 1000},
        {16, 4097, 2048, 1000, 2000},
        {32, 4099, 1024, 0x40000001, 4}, // low 32 bits of the product
    };
    for (const Case& c : cases)
    {
        SetInputWidth(filter.Get(), c.bits);
        EXPECT_EQ(c.outputSize, filter->OutputBytesFor(c.inputSize)) << c.bits;
        EXPECT_EQ(c.inSize, filter->InputBytesFor(c.outSize)) << c.bits;
    }
}

} // namespace
