// NREDIS from the command line: an NREDIS source converts to every writable format, and a file
// whose data mark says the other text format is named so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestUtil.h"

namespace vecconv {
namespace {

using test::HaveTool;
using test::RunCommand;
using test::RunVecconv;
using test::ScratchDir;

std::string Q(const std::string& path) {
  return "'" + path + "'";
}

// The bundled sample made an NREDIS file first, then converted to each target.
TEST(NredisCli, ConvertsToEveryTarget) {
  ScratchDir dir;
  std::string nsi = dir.File("sample.nsi");
  ASSERT_EQ(RunVecconv(Q(test::ExamplePath("p3l2a1t1.vct")) + " " + Q(nsi)).exitCode, 0);
  struct Target {
    const char* tag;
    const char* name;  // file or directory
  };
  const Target targets[] = {{"vct", "out.vct"}, {"mif", "mif"},     {"txt", "out.txt"},
                            {"dxf", "out.dxf"}, {"arc", "out.arc"}, {"shp", "shp"}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.tag);
    std::string out = dir.File(t.name);
    test::CommandResult r = RunVecconv("-t " + std::string(t.tag) + " " + Q(nsi) + " " + Q(out));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(out));
  }
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo not installed";
  // A peer reads what came out of the NREDIS source: every feature arrives.
  struct Peer {
    std::string path;
    const char* count;
  };
  const Peer peers[] = {{dir.File("shp"), "Feature Count: 3"},
                        {dir.File("out.dxf"), "Feature Count:"}};
  for (const Peer& p : peers) {
    test::CommandResult r = RunCommand("ogrinfo -ro -al -so " + Q(p.path));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(p.count), std::string::npos) << r.output;
  }
}

TEST(NredisCli, NamesTheFormatTheContentSays) {
  ScratchDir dir;
  std::string vctAsNsi = dir.File("really_vct.nsi");
  std::filesystem::copy_file(test::ExamplePath("p3l2a1t1.vct"), vctAsNsi);
  test::CommandResult r = RunVecconv(Q(vctAsNsi) + " " + Q(dir.File("o.vct")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("really_vct.nsi"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("source format vct"), std::string::npos) << r.output;

  std::string nsi = dir.File("a.nsi"), nsiAsVct = dir.File("really_nsi.vct");
  ASSERT_EQ(RunVecconv(Q(test::ExamplePath("p3l2a1t1.vct")) + " " + Q(nsi)).exitCode, 0);
  std::filesystem::copy_file(nsi, nsiAsVct);
  r = RunVecconv(Q(nsiAsVct) + " " + Q(dir.File("o.dxf")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("really_nsi.vct"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("source format nsi"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.vct")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.dxf")));
}

}  // namespace
}  // namespace vecconv
