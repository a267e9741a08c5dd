// The pin and media-type enumerators: partial Next, Skip past the end, Reset,
// Clone, and falling out of sync when the filter's pins or a pin's types change.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <memory>
#include <vector>

#include "streams.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{
// An input pin whose proposed and accepted types are one public list. A test that edits the list
// must also call IncrementTypeVersion, because the vector cannot tell the enumerators that it
// changed.
class CBankPin : public CBaseInputPin
{
public:
    CBankPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name)
        : CBaseInputPin(L"bank pin", filter, lock, &m_hr, name)
    {
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        for (const CMediaType& type : types)
            if (type == *pmt)
                return S_OK;
        return S_FALSE;
    }
    // Running past the list gives VFW_S_NO_MORE_ITEMS, which is a success code, so a caller that
    // tests only with SUCCEEDED would not see the end.
    HRESULT GetMediaType(int position, CMediaType* pmt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position >= static_cast<int>(types.size()))
            return VFW_S_NO_MORE_ITEMS;
        return pmt->Set(types[position]);
    }
    std::vector<CMediaType> types;

private:
    HRESULT m_hr = S_OK;
};

// A filter whose pins can be added and removed.
class CPinBank : public CBaseFilter
{
public:
    CPinBank()
        : CBaseFilter(L"pin bank", nullptr, &m_lock, GUID_NULL)
    {
    }
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    // The pointer is handed out without a reference of its own; the bank keeps owning the pin.
    // Out-of-range numbers give null.
    CBasePin* GetPin(int n) override
    {
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
    }
    // The returned pointer stays good while the vector grows, since the vector holds pointers to
    // the pins and not the pins. The version goes up so that enumerators already open notice the
    // new pin.
    CBankPin* AddPin(LPCWSTR name)
    {
        m_pins.push_back(std::make_unique<CBankPin>(this, &m_lock, name));
        IncrementPinVersion();
        return m_pins.back().get();
    }
    // Needs at least one pin, and deletes it: raw pointers to that pin are dead afterwards.
    void RemoveFirstPin()
    {
        m_pins.erase(m_pins.begin());
        IncrementPinVersion();
    }

private:
    CCritSec m_lock;
    std::vector<std::unique_ptr<CBankPin>> m_pins;
};

// Builds a type with a three-byte format block whose first byte follows the subtype: PCM gives 1,
// 7, 7 and IEEE float 3, 7, 7. The block is no real wave format; it only has to be copied and
// compared.
CMediaType AudioType(const GUID& subtype)
{
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    BYTE block[] = {static_cast<BYTE>(subtype.Data1), 7, 7};
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(block, sizeof block);
    return mt;
}

class EnumeratorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The new filter has no reference yet; the query below takes the first one into filter,
        // which owns it from then on. bank and pins are plain pointers that live only as long as
        // the filter does.
        bank = new CPinBank;
        ASSERT_EQ(S_OK, bank->NonDelegatingQueryInterface(IID_IBaseFilter, &filter));
        pins = {bank->AddPin(L"A"), bank->AddPin(L"B"), bank->AddPin(L"C")};
        pins[0]->types = {AudioType(MEDIASUBTYPE_PCM), AudioType(MEDIASUBTYPE_IEEE_FLOAT),
                          AudioType(MEDIASUBTYPE_DRM_Audio)};
    }

    // Fetches up to count pins and returns their names, releasing them.
    static std::vector<std::wstring> Fetch(IEnumPins* e, ULONG count, HRESULT expected)
    {
        std::vector<IPin*> got(count, nullptr);
        // A value Next could not have meant, so a count left unwritten shows up as a mismatch.
        ULONG fetched = 99;
        EXPECT_EQ(expected, e->Next(count, got.data(), &fetched));
        std::vector<std::wstring> names;
        for (ULONG i = 0; i < fetched && i < count; ++i)
        {
            // Next returned the pin with a reference; adopting it releases that reference at the
            // end of the round without adding another. The owner in PIN_INFO carries one as well
            // and is treated the same way.
            const ComPtr<IPin> pin = Velotra::Adopt(got[i]);
            PIN_INFO info;
            EXPECT_EQ(S_OK, pin->QueryPinInfo(&info));
            const ComPtr<IBaseFilter> owner = Velotra::Adopt(info.pFilter);
            names.emplace_back(info.achName);
        }
        // Differs when Next reports more pins than were asked for, as the loop stops at count to
        // stay inside the array.
        EXPECT_EQ(names.size(), fetched);
        return names;
    }

    CPinBank* bank = nullptr;
    ComPtr<IBaseFilter> filter;
    std::vector<CBankPin*> pins;
};
using NameList = std::vector<std::wstring>;

// An enumerator whose collection changed: Next, Skip and Clone fail, move
// nothing and hand out nothing, until Reset.
template <class TEnum, class TItem>
void ExpectOutOfSync(TEnum* e)
{
    // Starts null so that an item handed out in spite of the error would be noticed.
    TItem* item = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Next(1, &item, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(nullptr, item);
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Skip(1));
    ComPtr<TEnum> clone;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Clone(&clone));
    EXPECT_EQ(nullptr, clone.Get());
}
} // namespace

TEST_F(EnumeratorTest, PinsComeInOrderWithPartialCountsAndSkips)
{
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(&e));
    EXPECT_EQ((NameList{L"A", L"B"}), Fetch(e.Get(), 2, S_OK));
    // One pin is left of the two asked for: it is still handed over, and S_FALSE tells that the
    // request was cut short.
    EXPECT_EQ((NameList{L"C"}), Fetch(e.Get(), 2, S_FALSE));
    EXPECT_EQ((NameList{}), Fetch(e.Get(), 1, S_FALSE));

    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Skip(2));
    EXPECT_EQ((NameList{L"C"}), Fetch(e.Get(), 1, S_OK));
    EXPECT_EQ(S_FALSE, e->Skip(1));
    EXPECT_EQ(S_OK, e->Reset());
    // A skip past the end moves nothing; one to the end exactly succeeds.
    EXPECT_EQ(S_FALSE, e->Skip(4));
    // Read as a signed number this count is -1, so a careless comparison would let it through.
    EXPECT_EQ(S_FALSE, e->Skip(0xFFFFFFFFu));
    EXPECT_EQ((NameList{L"A"}), Fetch(e.Get(), 1, S_OK));
    EXPECT_EQ(S_OK, e->Skip(0));
    // The position is 1 of 3 here. Skipping 3 would reach 4 and is refused; skipping 2 reaches 3,
    // the end, and succeeds.
    EXPECT_EQ(S_FALSE, e->Skip(3));
    EXPECT_EQ(S_OK, e->Skip(2));
    EXPECT_EQ((NameList{}), Fetch(e.Get(), 1, S_FALSE));

    // Without a count only one pin at a time.
    EXPECT_EQ(S_OK, e->Reset());
    IPin* two[2] = {};
    EXPECT_EQ(E_INVALIDARG, e->Next(2, two, nullptr));
    EXPECT_EQ(S_OK, e->Next(1, two, nullptr));
    const ComPtr<IPin> first = Velotra::Adopt(two[0]);
    ASSERT_NE(nullptr, first.Get());
    EXPECT_EQ(E_POINTER, e->Next(1, nullptr, nullptr));
}

TEST_F(EnumeratorTest, CloneStartsWhereTheOriginalIsAndMovesOnItsOwn)
{
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(&e));
    EXPECT_EQ(S_OK, e->Skip(1));
    ComPtr<IEnumPins> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    // The clone starts at position 1 and runs to the end; the original still returns B afterwards,
    // so the two share no position.
    EXPECT_EQ((NameList{L"B", L"C"}), Fetch(clone.Get(), 3, S_FALSE));
    EXPECT_EQ((NameList{L"B"}), Fetch(e.Get(), 1, S_OK));
    EXPECT_EQ(E_POINTER, e->Clone(nullptr));
}

TEST_F(EnumeratorTest, ChangedPinsPutTheEnumeratorOutOfSyncUntilReset)
{
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(&e));
    EXPECT_EQ(1, Fetch(e.Get(), 1, S_OK).size());
    const LONG version = bank->GetPinVersion();
    bank->AddPin(L"D");
    EXPECT_EQ(version + 1, bank->GetPinVersion());

    ExpectOutOfSync<IEnumPins, IPin>(e.Get());

    EXPECT_EQ(S_OK, e->Reset());
    // Asking for five when four exist makes S_FALSE the proof that the list ends after D.
    EXPECT_EQ((NameList{L"A", L"B", L"C", L"D"}), Fetch(e.Get(), 5, S_FALSE));

    bank->RemoveFirstPin();
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ((NameList{L"B", L"C", L"D"}), Fetch(e.Get(), 5, S_FALSE));
}

// The object count stands for the filter's lifetime: the bank and its pins are counted, the
// enumerators are not, so opening two of them leaves the number as it was.
TEST_F(EnumeratorTest, EnumeratorsKeepTheirFilterAlive)
{
    const LONG before = CBaseObject::ObjectsActive();
    ComPtr<IEnumPins> pinsEnum;
    ComPtr<IEnumMediaTypes> typesEnum;
    ASSERT_EQ(S_OK, filter->EnumPins(&pinsEnum));
    ASSERT_EQ(S_OK, pins[0]->EnumMediaTypes(&typesEnum));
    // Drops the fixture's own reference. From here the enumerators alone keep the bank alive,
    // first both, then the type enumerator by itself through its pin.
    filter.Reset();
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
    EXPECT_EQ(3, Fetch(pinsEnum.Get(), 3, S_OK).size());
    pinsEnum.Reset();
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(S_OK, typesEnum->Next(1, &mt, nullptr));
    DeleteMediaType(mt);
    typesEnum.Reset();
    EXPECT_EQ(before - 4, CBaseObject::ObjectsActive()); // the bank and its three pins are gone
}

TEST_F(EnumeratorTest, MediaTypesComeAsCopiesWithPartialCountsSkipsAndClones)
{
    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(S_OK, pins[0]->EnumMediaTypes(&e));

    AM_MEDIA_TYPE* got[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_OK, e->Next(2, got, &fetched));
    ASSERT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i)
    {
        EXPECT_TRUE(CMediaType(*got[i]) == pins[0]->types[i]);
        // Equal contents at different addresses: the format block was copied too, so the caller
        // can free it without touching the pin's list.
        EXPECT_NE(got[i]->pbFormat, pins[0]->types[i].pbFormat);
        DeleteMediaType(got[i]);
    }
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    // The original stands at 2 of 3, so four requested types yield one. The clone taken just
    // before keeps its place at 2.
    EXPECT_EQ(S_FALSE, e->Next(4, got, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_TRUE(CMediaType(*got[0]) == pins[0]->types[2]);
    DeleteMediaType(got[0]);
    EXPECT_EQ(S_FALSE, e->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);

    // Skips follow the pin enumerator: past the end moves nothing.
    EXPECT_EQ(S_OK, clone->Skip(1));
    // The clone is at the end after its first skip, so even one more step is refused.
    EXPECT_EQ(S_FALSE, clone->Skip(1));
    EXPECT_EQ(S_OK, clone->Reset());
    EXPECT_EQ(S_FALSE, clone->Skip(5));
    EXPECT_EQ(S_FALSE, clone->Skip(0xFFFFFFFFu));
    ASSERT_EQ(S_OK, clone->Next(1, got, &fetched));
    EXPECT_TRUE(CMediaType(*got[0]) == pins[0]->types[0]);
    DeleteMediaType(got[0]);
    EXPECT_EQ(S_OK, clone->Skip(0));
    EXPECT_EQ(S_OK, clone->Skip(2));
    EXPECT_EQ(S_FALSE, clone->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(E_INVALIDARG, clone->Next(2, got, nullptr));

    // A pin without types of its own (the kit's GetMediaType) enumerates nothing.
    ComPtr<IEnumMediaTypes> none;
    ASSERT_EQ(S_OK, pins[1]->EnumMediaTypes(&none));
    EXPECT_EQ(S_FALSE, none->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);
}

TEST_F(EnumeratorTest, ChangedTypesPutTheEnumeratorOutOfSyncUntilReset)
{
    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(S_OK, pins[0]->EnumMediaTypes(&e));
    EXPECT_EQ(S_OK, e->Skip(1));
    // The enumerator stood at position 1. Reset puts it at the start of the shortened list, where
    // the former second type, IEEE float, now comes first.
    pins[0]->types.erase(pins[0]->types.begin());
    pins[0]->IncrementTypeVersion();

    ExpectOutOfSync<IEnumMediaTypes, AM_MEDIA_TYPE>(e.Get());

    EXPECT_EQ(S_OK, e->Reset());
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, e->Next(1, &mt, &fetched));
    EXPECT_TRUE(CMediaType(*mt) == AudioType(MEDIASUBTYPE_IEEE_FLOAT));
    DeleteMediaType(mt);
}
