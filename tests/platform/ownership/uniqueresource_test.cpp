// UniqueHandle and UniqueBstr: the resource is freed once, by its last owner,
// and never while another owner still holds it.
#include <gtest/gtest.h>

#include <utility>

#include "uniqueresource.h"

using Velotra::UniqueBstr;
using Velotra::UniqueHandle;

namespace
{
HANDLE NewEvent()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// GetHandleInformation fails for a value that is not an open handle of this process, so its result
// tells whether the handle was closed. Windows may hand a closed value out again, so ask before
// another handle is created.
bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}
} // namespace

TEST(UniqueHandleTest, ClosesOnceWhateverMovesIt)
{
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    {
        UniqueHandle a(first);
        UniqueHandle b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(first, b.Get());
        EXPECT_TRUE(IsOpen(first));

        UniqueHandle c(second);
        c = std::move(b); // the handle c held closes; first moves on
        EXPECT_FALSE(IsOpen(second));
        EXPECT_TRUE(IsOpen(first));
    }
    // The block destroys c, then b, then a. Ownership of first had moved from a through b to c, so
    // c is the one that closes it here.
    EXPECT_FALSE(IsOpen(first));
}

TEST(UniqueHandleTest, DetachGivesUpAndPutFreesFirst)
{
    const HANDLE event = NewEvent();
    HANDLE kept = nullptr;
    {
        UniqueHandle owner(event);
        kept = owner.Detach();
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(IsOpen(kept));

    UniqueHandle slot(kept);
    // Put returns the address of the owner's own storage, so the event written through out below
    // belongs to slot without a further call.
    HANDLE* out = slot.Put();
    EXPECT_FALSE(IsOpen(kept)) << "Put frees what the owner held";
    EXPECT_EQ(nullptr, *out);
    *out = NewEvent();
    EXPECT_TRUE(IsOpen(slot.Get()));
    slot.Reset();
    EXPECT_FALSE(slot);
}

TEST(UniqueBstrTest, OwnsWhatAnOutParameterHandsBack)
{
    UniqueBstr text;
    *text.Put() = SysAllocString(L"pin name");
    ASSERT_TRUE(text);
    EXPECT_EQ(8u, SysStringLen(text.Get()));
    UniqueBstr moved(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_STREQ(L"pin name", moved.Get());
}
