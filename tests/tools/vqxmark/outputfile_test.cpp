/*
 * Checks that an output file replaces its target only on Commit, and that a target which cannot be
 * written is refused on construction. Each test works in a scratch folder and compares both file
 * contents and folder listings, so a leftover temporary file fails it as well.
 */
#include "output/outputfile.h"

#include "diagnostics/veloexception.h"
#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace VqxMarkTest;
using Velotra::Mark::CVqxOutputFile;

TEST(OutputFile, AppearsOnlyWhenCommittedAndReplacesTheOldOne)
{
    ScratchFolder folder;
    const std::wstring target = folder.File(L"a.marks");
    WriteBytes(target, {9, 9});
    std::vector<BYTE> many(3 << 20, 128); // more than one write buffer
    // Changes at both ends of the large block show up a lost or shifted edge where the two appends
    // meet and at the end of the file.
    many[0] = 127;
    many.back() = 127;
    {
        CVqxOutputFile marks(target);
        ASSERT_TRUE(marks.Append(std::vector<BYTE>{127, 128}));
        ASSERT_TRUE(marks.Append(many));
        // Until the commit the old file stands and the new one is a temporary file beside it.
        EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{9, 9}));
        EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);
        marks.Commit();
    }
    std::vector<std::uint8_t> expected(many.size() + 2);
    expected[0] = 127;
    expected[1] = 128;
    std::copy(many.begin(), many.end(), expected.begin() + 2);
    EXPECT_TRUE(ReadBytes(target) == expected);
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"a.marks"});

    {
        // Leaving the scope without Commit must drop the temporary file and keep the marks
        // committed above.
        CVqxOutputFile abandoned(target);
        abandoned.Append(std::vector<BYTE>{128});
    } // a failed run: never committed
    EXPECT_TRUE(ReadBytes(target) == expected);
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"a.marks"});
}

TEST(OutputFile, RefusesTargetsItCannotWrite)
{
    ScratchFolder folder;
    // One target is an existing folder, the other lies in a folder that does not exist.
    for (const std::wstring& target : {folder.Path(), folder.File(L"no such folder\\a.marks")})
    {
        try
        {
            CVqxOutputFile marks(target);
            ADD_FAILURE() << "accepted " << testing::PrintToString(target);
        }
        catch (const Velotra::CVeloException& e)
        {
            EXPECT_NE(e.GetDescription(false).find(L"cannot write the marks"), std::wstring::npos);
        }
    }
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
}
