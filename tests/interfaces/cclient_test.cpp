// The framework's header as a C application uses it: the calls of a C
// translation unit through the vtables reach the operations they name.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include "cclient.h"

namespace
{

class CClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(CClientTest, PinSettingsTravelThroughTheCVtable)
{
    ULONG inputDemand = 0;
    LONG slot = 0;
    ASSERT_EQ(S_OK, CClientPinSettings(7, &inputDemand, &slot));
    EXPECT_EQ(7u, inputDemand);
    EXPECT_EQ(7, slot);
}

TEST_F(CClientTest, ExtendedSampleKeepsItsBaseOperationsFirstInTheCVtable)
{
    double scale = 0;
    ULONG blockSize = 0;
    ASSERT_EQ(S_OK, CClientSampleScale(0.0078125, &scale, &blockSize));
    EXPECT_EQ(0.0078125, scale);
    EXPECT_EQ(3u, blockSize);
}

TEST(HeaderLanguageModes, OldestPromisedModesSeeTheSameLayoutAndIds)
{
    EXPECT_EQ(2420u, C99SignalFormat2Size());
    EXPECT_EQ(1, Cxx14UuidOfStreamDescriptionIsObjectIid());
}

} // namespace
