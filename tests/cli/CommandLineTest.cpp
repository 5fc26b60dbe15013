// The command line: options, format tags, exit codes and what the program prints.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TestUtil.h"
#include "platform/FileSystem.h"

namespace vecconv::test {
namespace {

using cli::ParseCommandLine;
using cli::UsageError;

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  const char* from;  // null: a usage error
  const char* to;
};

class ArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgsTest, TagsFromOptionsOrExtensions) {
  const ArgsCase& c = GetParam();
  if (c.from == nullptr) {
    EXPECT_THROW(ParseCommandLine(c.args), UsageError);
    return;
  }
  cli::Options o = ParseCommandLine(c.args);
  EXPECT_EQ(o.fromTag, c.from);
  EXPECT_EQ(o.toTag, c.to);
}

const ArgsCase kArgs[] = {
    {"extensions", {"in.VCT", "out.dxf"}, "vct", "dxf"},
    {"options", {"-s", "mif", "a.dat", "--to", "SHP", "outdir"}, "mif", "shp"},
    {"equals_form", {"--from=vct", "a", "--to=vct", "b"}, "vct", "vct"},
    {"directory_needs_tag", {"in.vct", "outdir"}, nullptr, nullptr},
    {"unknown_tag", {"-t", "xyz", "in.vct", "out"}, nullptr, nullptr},
    {"unknown_option", {"--frobnicate", "a.vct", "b.vct"}, nullptr, nullptr},
    {"one_operand", {"a.vct"}, nullptr, nullptr},
    {"missing_value", {"a.vct", "b.vct", "-t"}, nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArgsTest, ::testing::ValuesIn(kArgs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Program, ConvertsAndReportsCompletion) {
  ScratchDir dir;
  std::string source = ExamplePath("p3l2a1t1.vct");
  CommandResult r = RunVecconv("'" + source + "' '" + dir.File("copy.vct") + "'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(
      r.output.find("数据转换完毕: \n源文件: " + source + "\n目标文件: " + dir.File("copy.vct")),
      std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFile(dir.File("copy.vct")), ReadFile(source));
}

TEST(Program, FailuresAndUsageErrorsHaveTheirExitCodes) {
  ScratchDir dir;
  WriteFile(dir.File("x.fml"), "<fml/>");
  struct Case {
    std::string args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"'" + dir.File("x.fml") + "' '" + dir.File("y.vct") + "'", 1, "cannot be read"},
      {"'" + dir.File("missing.vct") + "' '" + dir.File("y.vct") + "'", 1,
       "missing.vct: cannot open"},
      {"'" + dir.File("x.fml") + "'", 2, "Usage:"},
      {"a.vct " + dir.path(), 2, "give -t TAG"},
  };
  for (const Case& c : cases) {
    CommandResult r = RunVecconv(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("数据转换完毕"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(FileExists(dir.File("y.vct")));
}

TEST(Program, ValueHoldingTheSeparatorSurvivesTheHub) {
  // A MapInfo value with a comma goes through the hub file (comma-separated rows) into MIF and
  // Shapefile targets whole, and the columns after it keep their values.
  ScratchDir dir;
  WriteFile(dir.File("addr.mif"),
            "Version 300\nDelimiter \",\"\nColumns 2\n  ADDR Char(30)\n  N Integer\nData\n"
            "Point 1 2\n");
  WriteFile(dir.File("addr.mid"), "\"No. 5, Main Rd\",7\n");
  CommandResult r = RunVecconv("'" + dir.File("addr.mif") + "' '" + dir.File("addr.vct") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = RunVecconv("'" + dir.File("addr.vct") + "' '" + dir.File("mif") + "' -t mif");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string mid = ReadFile(dir.File("mif/addr_P.MID"));
  EXPECT_EQ(mid.rfind("\"No. 5, Main Rd\",", 0), 0u) << mid;
  EXPECT_EQ(mid.substr(mid.size() - 3), "7\r\n") << mid;
  r = RunVecconv("'" + dir.File("addr.vct") + "' '" + dir.File("shp") + "' -t shp");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string dbf = ReadFile(dir.File("shp/addr_P.dbf"));
  EXPECT_NE(dbf.find("No. 5, Main Rd"), std::string::npos);
  EXPECT_NE(dbf.find("7"), std::string::npos);
}

TEST(Program, FormatsHelpAndVersion) {
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunMain({"--formats"}, out, err), 0);
  EXPECT_NE(out.str().find("vct  yes   yes"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("fml  no"), std::string::npos) << out.str();
  std::ostringstream out2;
  EXPECT_EQ(cli::RunMain({"--version"}, out2, err), 0);
  EXPECT_EQ(out2.str().rfind("vecconv ", 0), 0u);
  std::ostringstream out3;
  EXPECT_EQ(cli::RunMain({"--help"}, out3, err), 0);
  EXPECT_NE(out3.str().find("Usage: vecconv"), std::string::npos);
}

}  // namespace
}  // namespace vecconv::test
