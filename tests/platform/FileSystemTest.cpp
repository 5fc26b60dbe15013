// Temp directories, side files found without regard to case, and safe file names.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

TEST(TempRoot, TempThenTmpdirThenTmp) {
  const char* oldTemp = std::getenv("TEMP");
  const char* oldTmpdir = std::getenv("TMPDIR");
  std::string savedTemp = oldTemp ? oldTemp : "", savedTmpdir = oldTmpdir ? oldTmpdir : "";
  setenv("TEMP", "/a", 1);
  setenv("TMPDIR", "/b", 1);
  EXPECT_EQ(TempRoot(), "/a");
  setenv("TEMP", "", 1);
  EXPECT_EQ(TempRoot(), "/b");
  unsetenv("TEMP");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempRoot(), "/tmp");
  if (oldTemp) setenv("TEMP", savedTemp.c_str(), 1);
  if (oldTmpdir) setenv("TMPDIR", savedTmpdir.c_str(), 1);
}

TEST(TempDirectory, PrivateAndRemovedWithItsFiles) {
  std::string path;
  {
    TempDirectory t;
    path = t.path();
    WriteFile(t.File("x"), "1");
    std::filesystem::create_directory(t.File("sub"));
    WriteFile(t.File("sub/y"), "2");
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FindSideFile, WithoutRegardToCase) {
  ScratchDir dir;
  WriteFile(dir.File("roads.MIF"), "");
  WriteFile(dir.File("ROADS.mid"), "");
  auto mid = FindSideFile(dir.File("roads.MIF"), ".MID");
  ASSERT_TRUE(mid.has_value());
  EXPECT_EQ(*mid, dir.File("ROADS.mid"));
  EXPECT_FALSE(FindSideFile(dir.File("roads.MIF"), ".cls").has_value());
}

TEST(Paths, SplitAndJoin) {
  EXPECT_EQ(DirName("a/b/c.mif"), "a/b");
  EXPECT_EQ(DirName("c.mif"), ".");
  EXPECT_EQ(Stem("a/b/c.d.mif"), "c.d");
  EXPECT_EQ(Extension("a/b.x/c"), "");
  EXPECT_EQ(ReplaceExtension("a/c.mif", ".mid"), "a/c.mid");
  EXPECT_EQ(JoinPath("d/", "f"), "d/f");
}

TEST(SafeFileName, NeverLeavesTheDirectory) {
  EXPECT_EQ(SafeFileName("../../etc/passwd"), ".._.._etc_passwd");
  EXPECT_EQ(SafeFileName(".."), "_");
  EXPECT_EQ(SafeFileName(""), "_");
  EXPECT_EQ(SafeFileName("/abs"), "_abs");
  EXPECT_EQ(SafeFileName("\xB5\xC0\xC2\xB7"), "\xB5\xC0\xC2\xB7");  // GBK bytes stay as they are
}

TEST(UniqueFileNames, SafeAndDistinctWithoutRegardToCase) {
  UniqueFileNames names;
  EXPECT_EQ(names.Take("roads"), "roads");
  EXPECT_EQ(names.Take("ROADS"), "ROADS_2");
  EXPECT_EQ(names.Take("roads"), "roads_3");
  EXPECT_EQ(names.Take("../x"), ".._x");
}

}  // namespace
}  // namespace vecconv::test
