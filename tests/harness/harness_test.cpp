// The harness itself: the test runs as a 64-bit Windows process with COM.
#include <windows.h>
#include <objbase.h>
#include <gtest/gtest.h>

TEST(Harness, RunsAsWindowsProcessWithCom)
{
    static_assert(sizeof(void*) == 8, "64-bit build");
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
}
