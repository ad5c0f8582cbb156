#include "Platform/System.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// Files created right after a folder was listed must still be found without
// case, and a listing of "." must not outlive a change of working folder.
TEST(ResolvePath, SeesFilesCreatedJustAfterAListing)
{
    TempFolder folder;
    folder.WriteFile("Data/a.txt", "a");
    EXPECT_EQ(Platform::ResolvePath(folder.Path() + "/DATA/A.TXT"), folder.Path() + "/Data/a.txt");
    folder.WriteFile("Data/b.txt", "b");
    EXPECT_EQ(Platform::ResolvePath(folder.Path() + "/data/B.txt"), folder.Path() + "/Data/b.txt");
}

TEST(ResolvePath, RelativeListingFollowsTheWorkingFolder)
{
    TempFolder first, second;
    first.WriteFile("One.txt", "");
    second.WriteFile("Two.txt", "");
    {
        ScopedWorkingFolder cwd(first.Path());
        EXPECT_EQ(Platform::ResolvePath("one.TXT"), "One.txt");
    }
    ScopedWorkingFolder cwd(second.Path());
    EXPECT_EQ(Platform::ResolvePath("two.TXT"), "Two.txt");
}
