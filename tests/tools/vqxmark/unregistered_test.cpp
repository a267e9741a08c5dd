// vqxmark in a prefix where the DLLs are not registered: it says how to
// register them, exits with a failure and writes no marks.

#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

using namespace VqxMarkTest;

namespace
{

ToolRun Regsvr32(const std::vector<std::wstring>& args, const std::wstring& folder)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return RunProgram(std::wstring(system) + L"\\regsvr32.exe", args, folder);
}

std::wstring Dll(const wchar_t* name)
{
    return BinaryFolder() + L"\\" + name;
}

} // namespace

TEST(VqxmarkUnregistered, SaysHowToRegisterEachMissingDll)
{
    ScratchFolder folder;
    // The prefix outlives the run: start from nothing registered.
    Regsvr32({L"/u", L"/s", Dll(L"VqxChangeDetection.dll")}, folder.Path());
    Regsvr32({L"/u", L"/s", Dll(L"VqxComponents.dll")}, folder.Path());
    const std::wstring input = folder.File(L"in.wav");
    WriteBytes(input, WavBytes({}, ValueBytes({1, 2, 2, 3}, 2)));
    const char* const howTo =
        "is not registered: register both DLLs (as administrator) with regsvr32 VqxComponents.dll and "
        "regsvr32 VqxChangeDetection.dll\n";

    const ToolRun nothing = RunVqxmark({input}, folder.Path());
    if (nothing.exitCode == 0)
        GTEST_SKIP() << "the DLLs are registered for the whole machine here";
    EXPECT_EQ(nothing.exitCode, 1u);
    EXPECT_NE(nothing.err.find("VqxComponents.dll " + std::string(howTo)), std::string::npos) << nothing.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"in.wav"});

    // With the components registered, the filter is the one missing.
    ASSERT_EQ(Regsvr32({L"/s", Dll(L"VqxComponents.dll")}, folder.Path()).exitCode, 0u);
    const ToolRun noFilter = RunVqxmark({input}, folder.Path());
    EXPECT_EQ(noFilter.exitCode, 1u);
    EXPECT_NE(noFilter.err.find("The filter \"Velotra ChangeDetection\" " + std::string(howTo)), std::string::npos)
        << noFilter.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"in.wav"});
    Regsvr32({L"/u", L"/s", Dll(L"VqxComponents.dll")}, folder.Path());
}
