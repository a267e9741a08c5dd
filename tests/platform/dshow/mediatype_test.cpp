// CMediaType and the media-type helpers: equality, deep copies, ownership of
// the format block and of pUnk, partial matching.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "streams.h"

namespace
{
// A counted IUnknown that tells how many references it has.
class CountedUnknown : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The count starts at 1 for the test's own reference, and Release never deletes, because the
    // object lives on the test's stack. The count can therefore still be read after the last
    // holder has let go.
    ULONG refs = 1;
};

// An empty block skips SetFormat, so the result has neither a pointer nor a length; the bare and
// partial types below depend on that. The vector dies with this call, so the returned type relies
// on SetFormat having copied the bytes.
CMediaType MakeType(const GUID& major, const GUID& sub, const GUID& format, std::vector<BYTE> block)
{
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&sub);
    mt.SetFormatType(&format);
    if (!block.empty())
    {
        EXPECT_TRUE(mt.SetFormat(block.data(), static_cast<ULONG>(block.size())));
    }
    return mt;
}

CMediaType PcmType()
{
    return MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 2, 3, 4});
}
} // namespace

TEST(MediaType, EqualityComparesTypesAndFormatBlockOnly)
{
    struct Case
    {
        const char* name;
        CMediaType other;
        bool equal;
    };
    // Differs from PcmType() only in sample size and temporal compression, two fields that
    // equality has to ignore.
    CMediaType sampleSize = PcmType();
    sampleSize.SetSampleSize(4);
    sampleSize.SetTemporalCompression(TRUE);
    CMediaType lengthOnly = PcmType();
    // Dropping the four-byte block first is what makes the next call leave a null pointer beside a
    // length of 4, the same length that pcm has.
    lengthOnly.ResetFormatBuffer();
    lengthOnly.SetFormatLength(4); // a length without a block

    Case cases[] = {
        {"same", PcmType(), true},
        {"other fields differ", sampleSize, true},
        {"major type", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 2, 3, 4}), false},
        {"subtype", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, FORMAT_WaveFormatEx, {1, 2, 3, 4}), false},
        {"format type", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None, {1, 2, 3, 4}), false},
        {"format length", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 2, 3}), false},
        {"format byte", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 2, 3, 5}), false},
    };
    const CMediaType pcm = PcmType();
    for (const Case& c : cases)
    {
        // Comparing in both directions and through both operators catches a comparison that looks
        // at one side only, or a != that disagrees with ==.
        EXPECT_EQ(c.equal, pcm == c.other) << c.name;
        EXPECT_EQ(c.equal, c.other == pcm) << c.name;
        EXPECT_NE(c.equal, pcm != c.other) << c.name;
    }
    // A length without a block equals nothing, not even a type with the same length.
    EXPECT_FALSE(pcm == lengthOnly);
    EXPECT_FALSE(lengthOnly == pcm);
    // With the same object on both sides, a shortcut that compares addresses would answer true and
    // fail here.
    EXPECT_FALSE(lengthOnly == lengthOnly);

    // Without a format block only the GUIDs count.
    CMediaType bare = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None, {});
    EXPECT_TRUE(bare == MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None, {}));
}

TEST(MediaType, CopiesAreDeepAndOwnTheirReferences)
{
    CountedUnknown unk;
    CMediaType original = PcmType();
    // Writing the public field takes no reference by itself, so the AddRef below supplies the one
    // that original will give back. The count goes from 1 to 2.
    original.pUnk = &unk;
    unk.AddRef();

    {
        CMediaType copy(original);
        EXPECT_TRUE(copy == original);
        // Equal contents at different addresses show that the block was duplicated; the third
        // reference below belongs to the copy.
        EXPECT_NE(copy.Format(), original.Format());
        EXPECT_EQ(3u, unk.refs);

        AM_MEDIA_TYPE* created = CreateMediaType(&original);
        ASSERT_NE(nullptr, created);
        EXPECT_NE(created->pbFormat, original.pbFormat);
        EXPECT_EQ(0, std::memcmp(created->pbFormat, original.pbFormat, 4));
        EXPECT_EQ(4u, unk.refs);
        // Releases the record's reference, 4 back to 3, and frees the block along with the record
        // that CreateMediaType allocated.
        DeleteMediaType(created);
        EXPECT_EQ(3u, unk.refs);

        CMediaType assigned;
        // The target is empty, so this adds one reference, 3 to 4. The self-assignment that
        // follows must neither add to that nor free the block it is about to copy from.
        assigned = copy;
        assigned = assigned; // self-assignment keeps the block
        EXPECT_TRUE(assigned == original);
        EXPECT_EQ(4u, unk.refs);
    }
    // Leaving the scope destroyed assigned and copy, 4 down to 2. What remains is the test's own
    // reference and the one held by original.
    EXPECT_EQ(2u, unk.refs);

    // Frees what the record holds but not the record, which is a local here. The cleared fields
    // matter because original's destructor still runs at the end of the test and must find nothing
    // to release a second time.
    FreeMediaType(original);
    EXPECT_EQ(1u, unk.refs);
    EXPECT_EQ(nullptr, original.pbFormat);
    EXPECT_EQ(0u, original.cbFormat);
    EXPECT_EQ(nullptr, original.pUnk);
    DeleteMediaType(nullptr);
}

TEST(MediaType, RecordWithLengthButNoBlockIsRefusedNotRead)
{
    AM_MEDIA_TYPE broken{};
    broken.majortype = MEDIATYPE_Audio;
    broken.formattype = FORMAT_WaveFormatEx;
    // A copy that trusted this length would read 18 bytes through a null pointer.
    broken.cbFormat = 18;
    broken.pbFormat = nullptr;

    AM_MEDIA_TYPE target{};
    EXPECT_EQ(E_INVALIDARG, CopyMediaType(&target, &broken));
    // A refused copy must not leave the source's length of 18 in the target, which would turn it
    // into the same kind of broken record.
    EXPECT_EQ(nullptr, target.pbFormat);
    EXPECT_EQ(0u, target.cbFormat);
    EXPECT_EQ(nullptr, CreateMediaType(&broken));

    HRESULT hr = S_OK;
    // A constructor has no return value, so the failure arrives through hr. It starts as S_OK, so
    // the E_INVALIDARG below can only come from the constructor.
    const CMediaType wrapped(broken, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(0u, wrapped.FormatLength());
    // Both arguments are bad here, and the missing target is the one reported.
    EXPECT_EQ(E_POINTER, CopyMediaType(nullptr, &broken));
}

TEST(MediaType, PartialTypesMatchOnTheFieldsTheySpecify)
{
    const CMediaType pcm = PcmType();
    struct Case
    {
        const char* name;
        CMediaType partial;
        bool partiallySpecified;
        bool matches;
    };
    // GUID_NULL in a field means "not specified" and matches whatever pcm has there. A type with
    // major and subtype but no format type still counts as partial. In the last case the GUIDs and
    // the length of 4 agree, so only the bytes can cause the mismatch.
    Case cases[] = {
        {"nothing", CMediaType(), true, true},
        {"major only", MakeType(MEDIATYPE_Audio, GUID_NULL, GUID_NULL, {}), true, true},
        {"wrong major", MakeType(MEDIATYPE_Video, GUID_NULL, GUID_NULL, {}), true, false},
        {"major and subtype", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL, {}), true, true},
        {"wrong subtype", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, GUID_NULL, {}), true, false},
        {"full, same block", PcmType(), false, true},
        {"full, other block", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {9, 9, 9, 9}), false,
         false},
    };
    for (const Case& c : cases)
    {
        // IsPartiallySpecified and MatchesPartial return BOOL; comparing with FALSE turns any
        // nonzero value into true before it is checked against a bool.
        EXPECT_EQ(c.partiallySpecified, c.partial.IsPartiallySpecified() != FALSE) << c.name;
        EXPECT_EQ(c.matches, pcm.MatchesPartial(&c.partial) != FALSE) << c.name;
    }
    // The empty type that matched as a partial above is still not valid as a type of its own.
    EXPECT_FALSE(CMediaType().IsValid());
    EXPECT_TRUE(pcm.IsValid());
}

TEST(MediaType, FormatBufferIsOwnedAndResizable)
{
    CMediaType mt;
    BYTE* block = mt.AllocFormatBuffer(8);
    ASSERT_NE(nullptr, block);
    std::memset(block, 0xAB, 8);
    // The block may move when it grows, so the old pointer is not used after this call. Index 7 is
    // the last of the eight filled bytes and shows that the old contents came along in full.
    BYTE* grown = mt.ReallocFormatBuffer(16);
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(16u, mt.FormatLength());
    EXPECT_EQ(0xAB, grown[7]);
    mt.ResetFormatBuffer();
    EXPECT_EQ(nullptr, mt.Format());
    EXPECT_EQ(0u, mt.FormatLength());
    EXPECT_FALSE(mt.SetFormat(nullptr, 4));
    // A sample size of zero stands for samples of variable size, which is why IsFixedSize turns
    // false.
    mt.SetSampleSize(0);
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_EQ(0u, mt.GetSampleSize());
}
