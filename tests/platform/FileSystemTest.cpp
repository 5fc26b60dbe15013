// Temp directories, side files found without regard to case, and safe file names.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "platform/Gbk.h"

namespace vecconv::test {
namespace {

TEST(TempRoot, TempThenTmpdirThenTmp) {
  const char* oldTemp = std::getenv("TEMP");
  const char* oldTmpdir = std::getenv("TMPDIR");
  // Copies are made because changing the environment may invalidate what getenv returned.
  // Afterwards the old pointers are only tested for null.
  std::string savedTemp = oldTemp ? oldTemp : "", savedTmpdir = oldTmpdir ? oldTmpdir : "";
  setenv("TEMP", "/a", 1);
  setenv("TMPDIR", "/b", 1);
  EXPECT_EQ(TempRoot(), "/a");
  // An empty TEMP counts as unset, so TMPDIR is used.
  setenv("TEMP", "", 1);
  EXPECT_EQ(TempRoot(), "/b");
  unsetenv("TEMP");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempRoot(), "/tmp");
  // A variable is put back only if it existed before; otherwise it stays unset, as it was.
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
    // A file inside a subfolder means that removing the directory has to be recursive.
    WriteFile(t.File("sub/y"), "2");
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);
  }
  // The block above has ended, so the destructor has already run.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FindSideFile, WithoutRegardToCase) {
  ScratchDir dir;
  WriteFile(dir.File("roads.MIF"), "");
  WriteFile(dir.File("ROADS.mid"), "");
  // Both the stem and the extension differ in case from the file on disk, and the result must
  // carry the spelling found on disk.
  auto mid = FindSideFile(dir.File("roads.MIF"), ".MID");
  ASSERT_TRUE(mid.has_value());
  EXPECT_EQ(*mid, dir.File("ROADS.mid"));
  EXPECT_FALSE(FindSideFile(dir.File("roads.MIF"), ".cls").has_value());
}

TEST(Paths, SplitAndJoin) {
  EXPECT_EQ(DirName("a/b/c.mif"), "a/b");
  EXPECT_EQ(DirName("c.mif"), ".");
  EXPECT_EQ(Stem("a/b/c.d.mif"), "c.d");
  // A dot in a folder's name does not start an extension.
  EXPECT_EQ(Extension("a/b.x/c"), "");
  EXPECT_EQ(ReplaceExtension("a/c.mif", ".mid"), "a/c.mid");
  EXPECT_EQ(JoinPath("d/", "f"), "d/f");
}

TEST(SafeFileName, NeverLeavesTheDirectoryNorNamesADevice) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // The name has 201 bytes. Cutting between the last two would leave half a character, so both go
  // and 199 bytes remain.
  const std::string longGbk = std::string(199, 'a') + "\xB5\xC0";  // the character at 199..200
  // The cases work on GBK characters, not single bytes: in B5 5C the second byte belongs to a
  // character and stays, while a slash cannot be a second byte, so after B5 it is still replaced.
  // The string with a NUL is built with its length, or it would end at that NUL.
  const Case cases[] = {
      {"parent_path", "../../etc/passwd", ".._.._etc_passwd"},
      {"dot_dot", "..", "_"},
      {"empty", "", "_"},
      {"absolute", "/abs", "_abs"},
      {"backslash", "a\\b", "a_b"},
      {"nul_and_controls", std::string("a\0b\x01\x1b[1m\x7f", 9), "a_b__[1m_"},
      {"gbk_trail_looks_like_backslash", "\xB5\x5C", "\xB5\x5C"},
      {"lead_byte_before_slash", "\xB5/x", "\xB5_x"},
      {"device", "CON", "_CON"},
      {"device_lower_with_extension", "nul.txt", "_nul.txt"},
      {"numbered_device", "Com1", "_Com1"},
      {"not_a_device", "CONSOLE", "CONSOLE"},
      {"cut_at_a_character", longGbk, std::string(199, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.name;
  EXPECT_EQ(SafeFileName(std::string(300, 'x')).size(), kMaxNameBytes);
}

TEST(SafeDxfLayerName, ReplacesWhatALayerNameCannotHold) {
  // Each of the twelve forbidden characters becomes one underscore, so the length does not change.
  EXPECT_EQ(SafeDxfLayerName("a<b>c/d\\e\"f:g;h?i*j|k=l`m"), "a_b_c_d_e_f_g_h_i_j_k_l_m");
  EXPECT_EQ(SafeDxfLayerName("\x1b[1m"), "_[1m");
  EXPECT_EQ(SafeDxfLayerName(""), "_");
  EXPECT_EQ(SafeDxfLayerName("\xB5\x7C"), "\xB5\x7C");  // a trail byte that looks like '|'
}

TEST(UniqueFileNames, SafeAndDistinctWithoutRegardToCase) {
  UniqueFileNames names;
  EXPECT_EQ(names.Take("roads"), "roads");
  // The first spelling is kept as given and numbering starts at 2. The third name clashes with
  // both earlier ones and gets _3.
  EXPECT_EQ(names.Take("ROADS"), "ROADS_2");
  EXPECT_EQ(names.Take("roads"), "roads_3");
  EXPECT_EQ(names.Take("../x"), ".._x");
  // Long names that agree in their first bytes stay distinct and within the limit.
  const std::string a = std::string(250, 'n') + "A", b = std::string(250, 'n') + "B";
  // Both names have 251 bytes and differ only in the last, which the cut removes. The second must
  // then give up further bytes to fit its suffix.
  std::string first = names.Take(a), second = names.Take(b);
  // Compared with case folded, since names differing only in case would be one file on a file
  // system that ignores case.
  EXPECT_NE(gbk::FoldCase(first), gbk::FoldCase(second));
  EXPECT_LE(second.size(), kMaxNameBytes);
  EXPECT_EQ(second.substr(second.size() - 2), "_2");
}

}  // namespace
}  // namespace vecconv::test
