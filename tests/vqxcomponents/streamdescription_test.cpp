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

// Tests the stream description mostly by filling it with known values and turning the whole object
// into one line of text, so a single comparison covers the description and both extensions.
// Setters and getters are separate numbered operations: a value set by one is read back by its
// neighbour. Copies are tried from an object of the same class, from the object itself and from a
// mock that lacks the extensions. The expected texts depend on the order in which Dump reads the
// values, so the two must change together.
constexpr GUID kSomeGuid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Takes the getter as a member pointer, so any operation that returns a BSTR can be read. The
// wrapper owns the string and frees it on return.
std::wstring Text(HRESULT (STDMETHODCALLTYPE IVqxStreamDescription::*get)(BSTR*), IVqxStreamDescription* d)
{
    Velotra::UniqueBstr text;
    EXPECT_EQ((d->*get)(text.Put()), S_OK);
    return Velotra::TextOf(text);
}

// Fills every slot of a description and its extensions with distinct values.
void Fill(IVqxStreamDescription* d, double base)
{
    // Each value is the base plus its own offset, so a swapped pair shows up in the dump, and two
    // bases tell two objects apart.
    d->DescriptionOp2(base + 1);
    d->DescriptionOp4(base + 2);
    d->DescriptionOp6(base + 3);
    d->DescriptionOp8(base + 4);
    d->DescriptionOp12(L"volts");
    d->DescriptionOp14(kSomeGuid);
    d->DescriptionOp16(static_cast<LONG>(base) + 5);
    d->DescriptionOp18(static_cast<LONG>(base) + 6);
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    // A failed assertion here leaves only this function, not the test that called it.
    ASSERT_EQ(d->QueryInterface(IID_PPV_ARGS(&e1)), S_OK);
    ASSERT_EQ(d->QueryInterface(IID_PPV_ARGS(&e2)), S_OK);
    e1->Extension1Op2(base + 7);
    e1->Extension1Op4(8);
    // Writes entry 2 of an empty list, which makes it three long: 0, 0, 33.
    e1->Extension1Op8(2, 33);
    e1->Extension1Op10(L"channel");
    e1->Extension1Op12(base + 9);
    e1->Extension1Op14(kSomeGuid);
    e1->Extension1Op17(0x1234);
    e2->Extension2Op2(base + 10);
    e2->Extension2Op4(11);
    e2->Extension2Op8(12);
    e2->Extension2Op7(0x5678);
}

// Every value of a description and its extensions, as text for comparison.
std::string Dump(IVqxStreamDescription* d)
{
    std::string out;
    // Doubles are printed with six decimals, so smaller differences don't show in a dump. That is
    // why 0.0078125 is read back directly in the test that sets it.
    auto add = [&out](auto value) { out += std::to_string(value) + " "; };
    double v = 0;
    LONG l = 0;
    ULONG u = 0;
    ULONG_PTR p = 0;
    GUID g = {};
    // The comma makes the read finish before the value is added. The result code is not looked at
    // here.
    d->DescriptionOp1(&v), add(v);
    d->DescriptionOp3(&v), add(v);
    d->DescriptionOp5(&v), add(v);
    d->DescriptionOp7(&v), add(v);
    // Only the length of the text goes in, as a run of t: "volts" gives ttttt, and an empty text
    // leaves two spaces in a row. The content itself is checked separately through Text.
    out += std::string(Text(&IVqxStreamDescription::DescriptionOp11, d).size(), 't') + " ";
    // A GUID is represented by its first field only; for kSomeGuid that is 0x12345678, printed as
    // 305419896.
    d->DescriptionOp13(&g), add(g.Data1);
    d->DescriptionOp15(&l), add(l);
    d->DescriptionOp17(&l), add(l);
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    if (FAILED(d->QueryInterface(IID_PPV_ARGS(&e1))) || FAILED(d->QueryInterface(IID_PPV_ARGS(&e2))))
        return out + "no extensions";
    e1->Extension1Op1(&v), add(v);
    e1->Extension1Op3(&l), add(l);
    e1->Extension1Op5(&u), add(u);
    // The entries follow their count, so the dump grows with the list, and an empty list adds
    // nothing after its 0.
    for (ULONG i = 0; i < u; ++i)
        e1->Extension1Op7(static_cast<LONG>(i), &l), add(l);
    Velotra::UniqueBstr text;
    e1->Extension1Op9(text.Put()), add(SysStringLen(text.Get()));
    e1->Extension1Op11(&v), add(v);
    e1->Extension1Op13(&g), add(g.Data1);
    e1->Extension1Op16(&p), add(p);
    e2->Extension2Op1(&v), add(v);
    e2->Extension2Op3(&l), add(l);
    e2->Extension2Op5(&u), add(u);
    e2->Extension2Op6(&p), add(p);
    return out;
}

// A description of another implementation, without extensions.
class CMockDescription : public IVqxStreamDescription
{
public:
    // Refuses both extension interfaces, which makes a copy from this object take the path without
    // extensions.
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
    // The mock lives on the test's stack, so the counts are fixed numbers and Release does not
    // delete anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Calltype gives each mocked method the COM calling convention; without it the override would
    // not match the interface in a 32-bit build.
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
        // Operations are numbered from 1, so the default of 0 matches none of them and every read
        // succeeds.
        auto result = [failAt](int op) { return op == failAt ? E_UNEXPECTED : S_OK; };
        // The value is written even when the result is a failure, so a copy has to go by the
        // result code and not by what arrived.
        ON_CALL(*this, DescriptionOp1(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(1))));
        ON_CALL(*this, DescriptionOp3(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(3))));
        ON_CALL(*this, DescriptionOp5(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(5))));
        ON_CALL(*this, DescriptionOp7(_)).WillByDefault(DoAll(SetArgPointee<0>(value), Return(result(7))));
        // A null BSTR is the usual form of an empty string and needs no freeing.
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
    // Starts from an extension instead of the description, so equal IUnknown pointers show that
    // the extension belongs to the same object.
    ASSERT_EQ(e2.As(&b), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IVqxObject> object;
    ASSERT_EQ(e1.As(&object), S_OK);
    // The way back from an extension must lead to the same IVqxObject pointer that creation
    // returned.
    EXPECT_EQ(static_cast<IVqxObject*>(description.Get()), object.Get());
    ComPtr<IVqxPin> notAPin;
    EXPECT_EQ(description.As(&notAPin), E_NOINTERFACE);
}

TEST_F(StreamDescriptionTest, StoresWhatItsOperationsSetFromDefaults)
{
    auto d = NewDescription();
    const std::string defaults = Dump(d.Get());
    // Four doubles of 1, an empty text (the double space), an empty GUID and two zeros. The first
    // extension follows with 1, 0, no entries, text length 0, 1, 0, 0, and the second with 1, 0,
    // 0, 0.
    EXPECT_EQ(defaults, "1.000000 1.000000 1.000000 1.000000  0 0 0 1.000000 0 0 0 1.000000 0 0 1.000000 0 0 0 ");

    // The filter's own set-up calls.
    EXPECT_EQ(d->DescriptionOp2(0.0078125), S_OK);
    EXPECT_EQ(d->DescriptionOp4(0.0078125), S_OK);
    EXPECT_EQ(d->DescriptionOp18(0), S_OK);
    double v = 0;
    d->DescriptionOp3(&v);
    EXPECT_EQ(v, 0.0078125);

    Fill(d.Get(), 100);
    // With base 100 the doubles are 101 to 104 and the numbers 105 and 106. In the first
    // extension, 3 is the entry count, 0 0 33 are the entries and 7 is the length of "channel";
    // 4660 and 22136 are 0x1234 and 0x5678.
    EXPECT_EQ(Dump(d.Get()), "101.000000 102.000000 103.000000 104.000000 ttttt 305419896 105 106 "
                             "107.000000 8 3 0 0 33 7 109.000000 305419896 4660 "
                             "110.000000 11 12 22136 ");
    EXPECT_EQ(Text(&IVqxStreamDescription::DescriptionOp11, d.Get()), L"volts");

    // Resets everything, the extensions included: the dump must equal the one taken right after
    // creation.
    ASSERT_EQ(d->DescriptionOp9(), S_OK);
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
    // Gives the target ten entries against the source's three, so a copy that only overwrote
    // entries would leave seven behind.
    targetExtension->Extension1Op8(9, 1); // a longer entry list than the source's

    // The extension pointer taken from the target stays held during the copy; the content changes,
    // the object does not.
    ASSERT_EQ(target->DescriptionOp10(source.Get()), S_OK);
    EXPECT_EQ(Dump(target.Get()), content);
    EXPECT_EQ(Dump(source.Get()), content) << "the source is not changed";

    // Later changes to either do not reach the other.
    source->DescriptionOp2(-1);
    double v = 0;
    target->DescriptionOp1(&v);
    // 201 is the source's base of 200 plus 1, not the -1 written to the source afterwards.
    EXPECT_EQ(v, 201);

    // Copying from itself must not clear the content before it is read.
    EXPECT_EQ(target->DescriptionOp10(target.Get()), S_OK);
    EXPECT_EQ(Dump(target.Get()), content);
    EXPECT_EQ(target->DescriptionOp10(nullptr), E_POINTER);
}

TEST_F(StreamDescriptionTest, CopyFromAnotherImplementationReadsItsOperations)
{
    auto target = NewDescription();
    Fill(target.Get(), 300);
    const std::string before = Dump(target.Get());

    // A failing read leaves the content as it was.
    {
        ::testing::NiceMock<CMockDescription> failing;
        // Operation 13 fails in the middle of the reads. The target must therefore gather all
        // values before it stores the first, or the dump would show some fives.
        failing.AnswerReads(5, 13);
        EXPECT_EQ(target->DescriptionOp10(&failing), E_UNEXPECTED);
        EXPECT_EQ(Dump(target.Get()), before);
    }

    // Without extensions at the source, the extensions return to their defaults.
    ::testing::NiceMock<CMockDescription> plain;
    plain.AnswerReads(5);
    // Asks for exactly one read of operation 17. The call still uses the default answer set above,
    // since no action is given here.
    EXPECT_CALL(plain, DescriptionOp17(_)).Times(1);
    ASSERT_EQ(target->DescriptionOp10(&plain), S_OK);
    auto fresh = NewDescription();
    const std::string defaults = Dump(fresh.Get());
    // The copied part is four fives, an empty text, an empty GUID and two fives. The rest comes
    // from a fresh object: the first " 0 0 0 " ends its description part, and skipping those 7
    // characters leaves the extension values.
    EXPECT_EQ(Dump(target.Get()),
              "5.000000 5.000000 5.000000 5.000000  0 5 5 " + defaults.substr(defaults.find(" 0 0 0 ") + 7));
}

TEST_F(StreamDescriptionTest, ExtensionEntryListGrowsAndChecksItsIndex)
{
    auto d = NewDescription();
    ComPtr<IVqxDescriptionExtension1> e1;
    ASSERT_EQ(d.As(&e1), S_OK);
    ULONG count = 99;
    LONG value = 0;
    EXPECT_EQ(e1->Extension1Op8(0, 1), S_OK); // the filter's call
    EXPECT_EQ(e1->Extension1Op8(3, 4), S_OK);
    ASSERT_EQ(e1->Extension1Op5(&count), S_OK);
    // Writing index 3 makes the list four long, and the entries skipped on the way read as 0.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(e1->Extension1Op7(0, &value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(e1->Extension1Op7(1, &value), S_OK);
    EXPECT_EQ(value, 0);

    struct Case
    {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // The cases run in order on one list. Index 4 is the first one past the four entries, and the
    // row that shortens the list comes last so that the others still see all four.
    const Case cases[] = {
        {"read past the end", [&] { return e1->Extension1Op7(4, &value); }, E_INVALIDARG},
        {"negative read", [&] { return e1->Extension1Op7(-1, &value); }, E_INVALIDARG},
        {"negative write", [&] { return e1->Extension1Op8(-1, 0); }, E_INVALIDARG},
        {"write beyond the longest list", [&] { return e1->Extension1Op8(0x7FFFFFFF, 0); }, E_INVALIDARG},
        {"length beyond the longest list", [&] { return e1->Extension1Op6(0xFFFFFFFF); }, E_INVALIDARG},
        {"shorter list", [&] { return e1->Extension1Op6(2); }, S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    ASSERT_EQ(e1->Extension1Op5(&count), S_OK);
    // Two entries also shows that the refused writes and lengths did not change the list; only the
    // last row did.
    EXPECT_EQ(count, 2u);

    e1->Extension1Op17(7);
    // Resets the first extension: both the pointer value 7 and the two remaining entries go.
    ASSERT_EQ(e1->Extension1Op15(), S_OK);
    // Starts at 1 so that reading 0 proves the call wrote it.
    ULONG_PTR pointer = 1;
    e1->Extension1Op16(&pointer);
    EXPECT_EQ(pointer, 0u);
    e1->Extension1Op5(&count);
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
    // Fill stores 11 in this slot whatever the base, so the two objects would not differ here
    // without another value.
    theirs->Extension2Op4(-4);

    // The filter's call: every part, from itself.
    const std::string before = Dump(own.Get());
    // 15 has the four lowest bits set. With source and target the same object, nothing may change.
    EXPECT_EQ(mine->Extension2Op9(15, mine.Get()), S_OK);
    EXPECT_EQ(Dump(own.Get()), before);

    ASSERT_EQ(mine->Extension2Op9(VQX_EXTENSION2_DOUBLE | VQX_EXTENSION2_POINTER, theirs.Get()), S_OK);
    double v = 0;
    LONG l = 0;
    mine->Extension2Op1(&v);
    mine->Extension2Op3(&l);
    // 60 is the other object's base of 50 plus 10. Its own value was 10.
    EXPECT_EQ(v, 60);
    EXPECT_EQ(l, 11) << "not selected";
    ASSERT_EQ(mine->Extension2Op9(VQX_EXTENSION2_ALL, theirs.Get()), S_OK);
    mine->Extension2Op3(&l);
    EXPECT_EQ(l, -4);
    EXPECT_EQ(mine->Extension2Op9(15, nullptr), E_POINTER);
}

TEST_F(StreamDescriptionTest, NullOutPointersGiveEPointer)
{
    auto d = NewDescription();
    ComPtr<IVqxDescriptionExtension1> e1;
    ComPtr<IVqxDescriptionExtension2> e2;
    ASSERT_EQ(d.As(&e1), S_OK);
    ASSERT_EQ(d.As(&e2), S_OK);
    // The description is fresh, so its entry list is empty and index 0 is out of range as well.
    // The Op7 row of the first extension therefore also shows that a null pointer is reported
    // ahead of a bad index.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"QueryInterface", [&] { return d->QueryInterface(IID_IVqxObject, nullptr); }},
        {"Op1", [&] { return d->DescriptionOp1(nullptr); }},
        {"Op3", [&] { return d->DescriptionOp3(nullptr); }},
        {"Op5", [&] { return d->DescriptionOp5(nullptr); }},
        {"Op7", [&] { return d->DescriptionOp7(nullptr); }},
        {"Op11", [&] { return d->DescriptionOp11(nullptr); }},
        {"Op13", [&] { return d->DescriptionOp13(nullptr); }},
        {"Op15", [&] { return d->DescriptionOp15(nullptr); }},
        {"Op17", [&] { return d->DescriptionOp17(nullptr); }},
        {"Ext1 Op1", [&] { return e1->Extension1Op1(nullptr); }},
        {"Ext1 Op3", [&] { return e1->Extension1Op3(nullptr); }},
        {"Ext1 Op5", [&] { return e1->Extension1Op5(nullptr); }},
        {"Ext1 Op7", [&] { return e1->Extension1Op7(0, nullptr); }},
        {"Ext1 Op9", [&] { return e1->Extension1Op9(nullptr); }},
        {"Ext1 Op11", [&] { return e1->Extension1Op11(nullptr); }},
        {"Ext1 Op13", [&] { return e1->Extension1Op13(nullptr); }},
        {"Ext1 Op16", [&] { return e1->Extension1Op16(nullptr); }},
        {"Ext2 Op1", [&] { return e2->Extension2Op1(nullptr); }},
        {"Ext2 Op3", [&] { return e2->Extension2Op3(nullptr); }},
        {"Ext2 Op5", [&] { return e2->Extension2Op5(nullptr); }},
        {"Ext2 Op6", [&] { return e2->Extension2Op6(nullptr); }},
    };
    for (const auto& [what, call] : calls)
        EXPECT_EQ(call(), E_POINTER) << what;
}
