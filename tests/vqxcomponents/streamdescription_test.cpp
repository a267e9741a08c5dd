// The stream description object: created for IID_IVqxObject, stores what
// its operations set, copies another description whole, and carries the
// two extensions.

#include "componentstest.h"
#include "uniqueresource.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

namespace
{
using StreamDescriptionTest = ComponentTest;

// Data1 is the part of this GUID that Dump prints, in decimal: 0x12345678 appears as 305419896 in
// the expected strings below.
constexpr GUID kSomeGuid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Takes the getter as a member pointer, so the caller chooses which text slot is read. The
// UniqueBstr owns the returned BSTR and releases it on return. A failing getter is recorded as a
// test failure but does not stop the caller.
std::wstring Text(HRESULT (IVqxStreamDescription::*get)(BSTR*), IVqxStreamDescription* d)
{
    Velotra::UniqueBstr text;
    EXPECT_EQ((d->*get)(text.Put()), S_OK);
    return Velotra::TextOf(text);
}

// Fills every slot of a description and its extensions with distinct values.
void Fill(IVqxStreamDescription* d, double base)
{
    // The base moves the floating-point values and the first two integers, so two descriptions
    // filled with different bases can be told apart: base 100 gives 101 to 106 here. The
    // extensions' integers, entry, flags and pointer slots are fixed and come out the same for
    // every base.
    d->SetScale1(base + 1);
    d->SetScale2(base + 2);
    d->SetDouble3(base + 3);
    d->SetDouble4(base + 4);
    d->SetText(L"volts");
    d->SetGuid(kSomeGuid);
    d->SetInteger1(static_cast<LONG>(base) + 5);
    d->SetInteger2(static_cast<LONG>(base) + 6);
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    // A failed ASSERT leaves this helper but not the test that called it, so the extensions would
    // then stay unfilled while the test goes on.
    ASSERT_EQ(d->QueryInterface(IID_PPV_ARGS(&e1)), S_OK);
    ASSERT_EQ(d->QueryInterface(IID_PPV_ARGS(&e2)), S_OK);
    e1->SetDouble(base + 7);
    e1->SetInteger(8);
    // Writing index 2 of an empty list makes it three entries long, with zeros before the value:
    // Dump shows "3 0 0 33".
    e1->SetEntry(2, 33);
    e1->SetText(L"channel");
    e1->SetSecondDouble(base + 9);
    e1->SetGuid(kSomeGuid);
    e1->SetPointerSlot(0x1234);
    e2->SetDouble(base + 10);
    e2->SetInteger(11);
    e2->SetFlags(12);
    e2->SetPointerSlot(0x5678);
}

// Every value of a description and its extensions, as text for comparison.
std::string Dump(IVqxStreamDescription* d)
{
    std::string out;
    // to_string prints a double with six decimals, so 0.0078125 and 0.007813 would look alike in a
    // dump. Values that fine have to be compared directly, as the defaults test does. The space
    // after every value is part of the expected strings.
    auto add = [&out](auto value) { out += std::to_string(value) + " "; };
    // These variables are reused from read to read and the results of the getters are not checked.
    // A getter that wrote nothing would therefore repeat the value read before it.
    double v = 0;
    LONG l = 0;
    ULONG u = 0;
    ULONG_PTR p = 0;
    GUID g = {};
    // The comma operator finishes the getter before add receives its argument, so the value added
    // is the one just read.
    d->GetScale1(&v), add(v);
    d->GetScale2(&v), add(v);
    d->GetDouble3(&v), add(v);
    d->GetDouble4(&v), add(v);
    // The text is shown as one "t" for each character: "volts" becomes "ttttt". An empty text
    // leaves nothing but its separator, which gives the two spaces in a row that the copy test
    // relies on.
    out += std::string(Text(&IVqxStreamDescription::GetText, d).size(), 't') + " ";
    d->GetGuid(&g), add(g.Data1);
    d->GetInteger1(&l), add(l);
    d->GetInteger2(&l), add(l);
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    // A description lacking either extension still gives a usable dump, ending in words that no
    // filled or default dump contains.
    if (FAILED(d->QueryInterface(IID_PPV_ARGS(&e1))) || FAILED(d->QueryInterface(IID_PPV_ARGS(&e2))))
        return out + "no extensions";
    e1->GetDouble(&v), add(v);
    e1->GetInteger(&l), add(l);
    // u now holds the entry count and bounds the loop below. It must not be reused for another
    // read before the loop has ended.
    e1->GetEntryCount(&u), add(u);
    for (ULONG i = 0; i < u; ++i)
        e1->GetEntry(static_cast<LONG>(i), &l), add(l);
    Velotra::UniqueBstr text;
    // The extension's text is shown by its length, "channel" as 7. SysStringLen takes a null BSTR
    // as length 0.
    e1->GetText(text.Put()), add(SysStringLen(text.Get()));
    e1->GetSecondDouble(&v), add(v);
    e1->GetGuid(&g), add(g.Data1);
    e1->GetPointerSlot(&p), add(p);
    e2->GetDouble(&v), add(v);
    e2->GetInteger(&l), add(l);
    e2->GetFlags(&u), add(u);
    e2->GetPointerSlot(&p), add(p);
    return out;
}

// A description of another implementation, without extensions.
class CMockDescription : public IVqxStreamDescription
{
public:
    // Both extensions are refused here, which is what makes a copy from this object fall back to
    // the defaults for them. No reference is added, because the tests keep the mock on the stack
    // and its counts are constants.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IVqxObject)
        {
            *ppv = static_cast<IVqxStreamDescription*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The constant counts never reach zero, so a caller's AddRef and Release cannot end the life
    // of a mock that its test's scope owns.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The mocked methods are the numbered operations, not the named getters and setters; the last
    // test of the file ties the two together. Calltype repeats the interface's calling convention,
    // which an override has to match where STDMETHODCALLTYPE differs from the compiler's default.
    MOCK_METHOD(HRESULT, DescriptionOp1, (double*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp2, (double), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp3, (double*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp4, (double), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp5, (double*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp6, (double), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp7, (double*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp8, (double), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp9, (), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp10, (IVqxStreamDescription*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp11, (BSTR*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp12, (LPCWSTR), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp13, (GUID*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp14, (REFGUID), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp15, (LONG*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp16, (LONG), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp17, (LONG*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, DescriptionOp18, (LONG), (override, Calltype(STDMETHODCALLTYPE)));

    // Answers every read with value (the text empty), or fails at failAt.
    void AnswerReads(double value, int failAt = 0)
    {
        // Operations count from 1, so the default failAt of 0 matches none of them and every read
        // succeeds.
        auto result = [failAt](int op) { return op == failAt ? E_UNEXPECTED : S_OK; };
        // The value is written even by the read that fails, so a copy has to go by the result and
        // not by whether the out parameter changed. ON_CALL sets behaviour without demanding a
        // call; a test can still add its own EXPECT_CALL on top.
        ON_CALL(*this, DescriptionOp1(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(1))));
        ON_CALL(*this, DescriptionOp3(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(3))));
        ON_CALL(*this, DescriptionOp5(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(5))));
        ON_CALL(*this, DescriptionOp7(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(7))));
        // A null BSTR stands for the empty text, so the reader has nothing to free.
        ON_CALL(*this, DescriptionOp11(_)).WillByDefault(DoAll(SetArgPointee<0>(nullptr), Return(result(11))));
        ON_CALL(*this, DescriptionOp13(_)).WillByDefault(DoAll(SetArgPointee<0>(GUID_NULL), Return(result(13))));
        ON_CALL(*this, DescriptionOp15(_))
            .WillByDefault(DoAll(SetArgPointee<0>(static_cast<LONG>(value)), Return(result(15))));
        ON_CALL(*this, DescriptionOp17(_))
            .WillByDefault(DoAll(SetArgPointee<0>(static_cast<LONG>(value)), Return(result(17))));
    }
};
} // namespace

TEST_F(StreamDescriptionTest, CreatedForIVqxObjectAnswersTheDescriptionAndBothExtensions)
{
    auto description = NewDescription();
    ASSERT_NE(description, nullptr);
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    ComPtr<IUnknown> a, b;
    EXPECT_EQ(description.As(&e1), S_OK);
    EXPECT_EQ(description.As(&e2), S_OK);
    ASSERT_EQ(description.As(&a), S_OK);
    ASSERT_EQ(e2.As(&b), S_OK);
    // COM identity: asking for IUnknown must give the same pointer whichever interface is asked,
    // so the extensions have to belong to the description's own object and not to separate ones.
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IVqxObject> object;
    ASSERT_EQ(e1.As(&object), S_OK);
    // The way back from an extension must lead to the IVqxObject base of the description itself.
    EXPECT_EQ(static_cast<IVqxObject*>(description.Get()), object.Get());
    ComPtr<IVqxPin> notAPin;
    EXPECT_EQ(description.As(&notAPin), E_NOINTERFACE);
}

TEST_F(StreamDescriptionTest, StoresWhatItsOperationsSetFromDefaults)
{
    auto d = NewDescription();
    const std::string defaults = Dump(d.Get());
    // In Dump's order: four doubles of 1, an empty text, a zero GUID and two zero integers; then
    // the first extension's double, integer, entry count, text length, second double, GUID and
    // pointer; then the second extension's double, integer, flags and pointer.
    EXPECT_EQ(defaults, "1.000000 1.000000 1.000000 1.000000  0 0 0 1.000000 0 0 0 1.000000 0 0 1.000000 0 0 0 ");

    // The filter's own set-up calls.
    EXPECT_EQ(d->SetScale1(0.0078125), S_OK);
    EXPECT_EQ(d->SetScale2(0.0078125), S_OK);
    EXPECT_EQ(d->SetInteger2(0), S_OK);
    // 0.0078125 is 1/128, which a double holds exactly, so comparing with == is sound here.
    double v = 0;
    d->GetScale2(&v);
    EXPECT_EQ(v, 0.0078125);

    Fill(d.Get(), 100);
    // In the second row 8 is the integer, 3 the entry count, 0 0 33 the entries and 7 the length
    // of "channel". 4660 and 22136 are the pointer slots 0x1234 and 0x5678.
    EXPECT_EQ(Dump(d.Get()), "101.000000 102.000000 103.000000 104.000000 ttttt 305419896 105 106 "
                             "107.000000 8 3 0 0 33 7 109.000000 305419896 4660 "
                             "110.000000 11 12 22136 ");
    EXPECT_EQ(Text(&IVqxStreamDescription::GetText, d.Get()), L"volts");

    // One reset of the description has to bring back the extensions' defaults too, since the dump
    // covers all three interfaces.
    ASSERT_EQ(d->ResetSlots(), S_OK);
    EXPECT_EQ(Dump(d.Get()), defaults);
}

TEST_F(StreamDescriptionTest, CopyTakesOverTheWholeContentAndKeepsTheObject)
{
    auto source = NewDescription();
    auto target = NewDescription();
    Fill(source.Get(), 200);
    const std::string content = Dump(source.Get());
    ComPtr<IVqxDescriptionExtension1> targetExtension;
    ASSERT_EQ(target.As(&targetExtension), S_OK);
    // Index 9 gives the target ten entries against the source's three. A copy that merely
    // overwrote entries would leave ten; equal dumps show that the list was replaced.
    targetExtension->SetEntry(9, 1); // a longer entry list than the source's

    ASSERT_EQ(target->CopyFrom(source.Get()), S_OK);
    EXPECT_EQ(Dump(target.Get()), content);
    EXPECT_EQ(Dump(source.Get()), content) << "the source is not changed";

    // Later changes to either do not reach the other.
    source->SetScale1(-1);
    // The source was filled from base 200, so the target must keep 201 although the source now
    // holds -1.
    double v = 0;
    target->GetScale1(&v);
    EXPECT_EQ(v, 201);

    // Copying from itself must succeed and change nothing; an implementation that cleared the
    // target before reading would lose the content.
    EXPECT_EQ(target->CopyFrom(target.Get()), S_OK);
    EXPECT_EQ(Dump(target.Get()), content);
    EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
}

TEST_F(StreamDescriptionTest, CopyFromAnotherImplementationReadsItsOperations)
{
    auto target = NewDescription();
    // Base 300 keeps the old content apart from the 5 that the mocks answer, so even a partly
    // performed copy would show in the dump.
    Fill(target.Get(), 300);
    const std::string before = Dump(target.Get());

    // A failing read leaves the content as it was.
    {
        ::testing::NiceMock<CMockDescription> failing;
        // Operation 13 is the GUID read. The other reads succeed with 5, so a copy that stored
        // values as they came could already have turned 301 into 5. The failing read's own error
        // must come back to the caller.
        failing.AnswerReads(5, 13);
        EXPECT_EQ(target->CopyFrom(&failing), E_UNEXPECTED);
        EXPECT_EQ(Dump(target.Get()), before);
    }

    // Without extensions at the source, the extensions return to their defaults.
    ::testing::NiceMock<CMockDescription> plain;
    plain.AnswerReads(5);
    // The expectation has to be set before the copy runs. It gives no action, so the answer of 5
    // set by AnswerReads still applies while the number of calls is checked.
    EXPECT_CALL(plain, DescriptionOp17(_)).Times(1);
    ASSERT_EQ(target->CopyFrom(&plain), S_OK);
    auto fresh = NewDescription();
    const std::string defaults = Dump(fresh.Get());
    // The description's own slots come from the mock. The rest is cut from a fresh dump: the first
    // " 0 0 0 " there is the GUID and the two integers, and the 7 characters skipped end just
    // before the first extension's double.
    EXPECT_EQ(Dump(target.Get()),
              "5.000000 5.000000 5.000000 5.000000  0 5 5 " + defaults.substr(defaults.find(" 0 0 0 ") + 7));
}

TEST_F(StreamDescriptionTest, ExtensionEntryListGrowsAndChecksItsIndex)
{
    auto d = NewDescription();
    ComPtr<IVqxDescriptionExtension1> e1;
    ASSERT_EQ(d.As(&e1), S_OK);
    // 99 is no count this test expects, so a getter that succeeded without writing would be
    // noticed.
    ULONG count = 99;
    LONG value = 0;
    EXPECT_EQ(e1->SetEntry(0, 1), S_OK); // the filter's call
    // Writing index 3 of a one-entry list makes it four long. The entries skipped over, 1 and 2,
    // read as 0.
    EXPECT_EQ(e1->SetEntry(3, 4), S_OK);
    ASSERT_EQ(e1->GetEntryCount(&count), S_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(e1->GetEntry(0, &value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(e1->GetEntry(1, &value), S_OK);
    EXPECT_EQ(value, 0);

    // The calls are stored and run later by the loop, in table order. The last one really shortens
    // the list from four to two, and the count checked after the loop depends on it.
    struct Case
    {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    const Case cases[] = {
        {"read past the end", [&] { return e1->GetEntry(4, &value); }, E_INVALIDARG},
        {"negative read", [&] { return e1->GetEntry(-1, &value); }, E_INVALIDARG},
        {"negative write", [&] { return e1->SetEntry(-1, 0); }, E_INVALIDARG},
        {"write beyond the longest list", [&] { return e1->SetEntry(0x7FFFFFFF, 0); }, E_INVALIDARG},
        {"length beyond the longest list", [&] { return e1->SetEntryCount(0xFFFFFFFF); }, E_INVALIDARG},
        {"shorter list", [&] { return e1->SetEntryCount(2); }, S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    ASSERT_EQ(e1->GetEntryCount(&count), S_OK);
    EXPECT_EQ(count, 2u);

    e1->SetPointerSlot(7);
    ASSERT_EQ(e1->ResetExtension(), S_OK);
    // Starts at a value other than the expected 0, so the check proves that the getter wrote the
    // reset value.
    ULONG_PTR pointer = 1;
    e1->GetPointerSlot(&pointer);
    EXPECT_EQ(pointer, 0u);
    e1->GetEntryCount(&count);
    EXPECT_EQ(count, 0u);
}

TEST_F(StreamDescriptionTest, SecondExtensionCopiesTheSelectedParts)
{
    auto own = NewDescription();
    auto other = NewDescription();
    Fill(own.Get(), 0);
    Fill(other.Get(), 50);
    ComPtr<IVqxDescriptionExtension2> mine, theirs;
    ASSERT_EQ(own.As(&mine), S_OK);
    ASSERT_EQ(other.As(&theirs), S_OK);
    // Fill gives both descriptions the integer 11 whatever the base, so the other one needs a
    // different value for a copied integer to be visible.
    theirs->SetInteger(-4);

    // The filter's call: every part, from itself.
    const std::string before = Dump(own.Get());
    EXPECT_EQ(mine->CopyParts(15, mine.Get()), S_OK);
    EXPECT_EQ(Dump(own.Get()), before);

    // With the double selected, 10 from base 0 becomes 60 from base 50. The integer is not in the
    // mask and has to stay 11 until the copy of all parts brings -4.
    ASSERT_EQ(mine->CopyParts(VQX_EXTENSION2_DOUBLE | VQX_EXTENSION2_POINTER, theirs.Get()), S_OK);
    double v = 0;
    LONG l = 0;
    mine->GetDouble(&v);
    mine->GetInteger(&l);
    EXPECT_EQ(v, 60);
    EXPECT_EQ(l, 11) << "not selected";
    ASSERT_EQ(mine->CopyParts(VQX_EXTENSION2_ALL, theirs.Get()), S_OK);
    mine->GetInteger(&l);
    EXPECT_EQ(l, -4);
    EXPECT_EQ(mine->CopyParts(15, nullptr), E_POINTER);
}

TEST_F(StreamDescriptionTest, NullOutPointersGiveEPointer)
{
    auto d = NewDescription();
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    ASSERT_EQ(d.As(&e1), S_OK);
    ASSERT_EQ(d.As(&e2), S_OK);
    // The labels carry the numbers of the operations behind the named getters. GetEntry is asked
    // for index 0 of a fresh, empty list, where the index is wrong as well: E_POINTER shows that
    // the null pointer is checked before the range.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"QueryInterface", [&] { return d->QueryInterface(IID_IVqxObject, nullptr); }},
        {"Op1", [&] { return d->GetScale1(nullptr); }},
        {"Op3", [&] { return d->GetScale2(nullptr); }},
        {"Op5", [&] { return d->GetDouble3(nullptr); }},
        {"Op7", [&] { return d->GetDouble4(nullptr); }},
        {"Op11", [&] { return d->GetText(nullptr); }},
        {"Op13", [&] { return d->GetGuid(nullptr); }},
        {"Op15", [&] { return d->GetInteger1(nullptr); }},
        {"Op17", [&] { return d->GetInteger2(nullptr); }},
        {"Ext1 Op1", [&] { return e1->GetDouble(nullptr); }},
        {"Ext1 Op3", [&] { return e1->GetInteger(nullptr); }},
        {"Ext1 Op5", [&] { return e1->GetEntryCount(nullptr); }},
        {"Ext1 Op7", [&] { return e1->GetEntry(0, nullptr); }},
        {"Ext1 Op9", [&] { return e1->GetText(nullptr); }},
        {"Ext1 Op11", [&] { return e1->GetSecondDouble(nullptr); }},
        {"Ext1 Op13", [&] { return e1->GetGuid(nullptr); }},
        {"Ext1 Op16", [&] { return e1->GetPointerSlot(nullptr); }},
        {"Ext2 Op1", [&] { return e2->GetDouble(nullptr); }},
        {"Ext2 Op3", [&] { return e2->GetInteger(nullptr); }},
        {"Ext2 Op5", [&] { return e2->GetFlags(nullptr); }},
        {"Ext2 Op6", [&] { return e2->GetPointerSlot(nullptr); }},
    };
    for (const auto& [what, call] : calls)
        EXPECT_EQ(call(), E_POINTER) << what;
}

namespace
{

// The C++ faces in the header call the numbered operation of their slot,
// each once, in the vtable's order.
TEST(StreamDescriptionFaces, EachNamedFaceCallsItsNumberedOperation)
{
    ::testing::NiceMock<CMockDescription> mock;
    {
        // Expectations created while this object lives must be met in the order written. The block
        // ends it before the calls start, but the order stays binding, and each expectation
        // without a count means exactly one call.
        const ::testing::InSequence inOrder;
        EXPECT_CALL(mock, DescriptionOp1(_));
        // The setters get their operation's own number as the value, here and below up to 18, so a
        // face that reached the wrong slot or changed its argument would not match.
        EXPECT_CALL(mock, DescriptionOp2(2.0));
        EXPECT_CALL(mock, DescriptionOp3(_));
        EXPECT_CALL(mock, DescriptionOp4(4.0));
        EXPECT_CALL(mock, DescriptionOp5(_));
        EXPECT_CALL(mock, DescriptionOp6(6.0));
        EXPECT_CALL(mock, DescriptionOp7(_));
        EXPECT_CALL(mock, DescriptionOp8(8.0));
        EXPECT_CALL(mock, DescriptionOp9());
        EXPECT_CALL(mock, DescriptionOp10(nullptr));
        EXPECT_CALL(mock, DescriptionOp11(_));
        EXPECT_CALL(mock, DescriptionOp12(nullptr));
        EXPECT_CALL(mock, DescriptionOp13(_));
        EXPECT_CALL(mock, DescriptionOp14(_));
        EXPECT_CALL(mock, DescriptionOp15(_));
        EXPECT_CALL(mock, DescriptionOp16(16));
        EXPECT_CALL(mock, DescriptionOp17(_));
        EXPECT_CALL(mock, DescriptionOp18(18));
    }
    // The calls go through the interface type, where the named faces are found, and from there
    // reach the mock's overrides.
    IVqxStreamDescription& d = mock;
    double value = 0;
    BSTR text = nullptr;
    GUID guid{};
    LONG integer = 0;
    d.GetScale1(&value);
    d.SetScale1(2.0);
    d.GetScale2(&value);
    d.SetScale2(4.0);
    d.GetDouble3(&value);
    d.SetDouble3(6.0);
    d.GetDouble4(&value);
    d.SetDouble4(8.0);
    d.ResetSlots();
    d.CopyFrom(nullptr);
    d.GetText(&text);
    d.SetText(nullptr);
    d.GetGuid(&guid);
    d.SetGuid(GUID_NULL);
    d.GetInteger1(&integer);
    d.SetInteger1(16);
    d.GetInteger2(&integer);
    d.SetInteger2(18);
    // The mocked text read sets nothing, so text is still null here, which SysFreeString accepts.
    SysFreeString(text);
}

} // namespace
