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
    // Two channels, two graphs: each fails, and the way to mend it is said once.
    const std::wstring input = folder.File(L"in.wav");
    WriteBytes(input, WavBytes({.channels = 2}, ValueBytes({1, 2, 2, 3}, 2)));
    const std::string howTo = "vqxmark: register both DLLs once, as administrator: run install.cmd in the folder of "
                              "vqxmark.exe (the DLLs of a build: regsvr32 VqxComponents.dll, then regsvr32 "
                              "VqxChangeDetection.dll)\n";
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };

    const ToolRun nothing = RunVqxmark({input}, folder.Path());
    if (nothing.exitCode == 0)
        GTEST_SKIP() << "the DLLs are registered for the whole machine here";
    EXPECT_EQ(nothing.exitCode, 1u);
    EXPECT_EQ(count(nothing.err, " of VqxComponents.dll is not registered\n"), 2u) << nothing.err;
    EXPECT_EQ(count(nothing.err, howTo), 1u) << nothing.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"in.wav"});

    // With the components registered, the filter is the one missing.
    ASSERT_EQ(Regsvr32({L"/s", Dll(L"VqxComponents.dll")}, folder.Path()).exitCode, 0u);
    const ToolRun noFilter = RunVqxmark({input}, folder.Path());
    EXPECT_EQ(noFilter.exitCode, 1u);
    EXPECT_EQ(count(noFilter.err, ": The filter \"Velotra ChangeDetection\" is not registered\n"), 2u) << noFilter.err;
    EXPECT_EQ(count(noFilter.err, howTo), 1u) << noFilter.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"in.wav"});
    Regsvr32({L"/u", L"/s", Dll(L"VqxComponents.dll")}, folder.Path());
}
