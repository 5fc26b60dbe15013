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
    {"empty_target", {"a.vct", "", "-t", "dxf"}, nullptr, nullptr},
    {"empty_source", {"-s", "vct", "", "b.dxf"}, nullptr, nullptr},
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
  WriteFile(dir.File("empty.dxf"), "");
  for (const char* name : {"words.mif", "words.txt", "words.CLS", "words.vct", "words.shp"})
    WriteFile(dir.File(name), "lake road map\nthe town of the river\n");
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
      {"'" + dir.File("x.fml") + "' '' -t dxf", 2, "TARGET is empty"},
      // Sources that hold nothing of their format fail, naming the file, rather than giving an
      // empty result reported as done.
      {"'" + dir.File("empty.dxf") + "' '" + dir.File("y.vct") + "'", 1,
       "empty.dxf: no ENTITIES section"},
      {"'" + dir.File("words.mif") + "' '" + dir.File("y.vct") + "'", 1,
       "words.mif: no MIF objects and no Columns block"},
      {"'" + dir.File("words.txt") + "' '" + dir.File("y.vct") + "'", 1,
       "words.txt: no class lines in"},
      {"'" + dir.File("words.vct") + "' '" + dir.File("y.vct") + "'", 1, "not a VCT file"},
      // A pipeline's fixed message comes after the file it is about.
      {"'" + dir.File("words.shp") + "' '" + dir.File("y.vct") + "'", 1, "words.shp: "},
  };
  for (const Case& c : cases) {
    CommandResult r = RunVecconv(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    if (c.exitCode == 1) {
      EXPECT_EQ(r.output.rfind("vecconv: conversion failed: ", 0), 0u) << r.output;
    }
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

// A directory target: files of the same name are replaced, files of an earlier run are kept
// and named, since they would pass for part of this result.
TEST(Program, DirectoryTargetNamesFilesOfAnEarlierRun) {
  ScratchDir dir;
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  WriteFile(out + "/stale.MIF", "earlier");
  WriteFile(out + "/RoadAttr.MIF", "earlier");
  CommandResult r = RunVecconv("'" + ExamplePath("p3l2a1t1.vct") + "' '" + out + "' -t mif");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("1 file(s) this run did not write are still in the directory: stale.MIF"),
            std::string::npos)
      << r.output;
  EXPECT_NE(ReadFile(out + "/RoadAttr.MIF"), "earlier");
  EXPECT_EQ(ReadFile(out + "/stale.MIF"), "earlier");
}

// Ctrl-C or kill in the middle of a conversion: the work directory and the staged target go,
// and the status says which signal ended the run.
TEST(Program, InterruptedRunLeavesNothingBehind) {
  ScratchDir dir;
  const std::string hub = dir.File("big.vct"), tmp = dir.File("tmp");
  std::filesystem::create_directory(tmp);
  {
    std::string text =
        "HeadBegin\nDataMark: CNSDTF-VCT\nVersion: 1.0\nDim: 2\nTopo: 0\nSeparator: ,\n"
        "HeadEnd\nFeatureCodeBegin\nP1,Pts,Point,0,PtsAttr,0\nFeatureCodeEnd\n"
        "TableStructureBegin\nPtsAttr,0\nTableStructureEnd\nPointBegin\n";
    // Big enough that a conversion on every core is still running when the signal comes: one
    // that has finished and put its target in place keeps it.
    for (int i = 1; i <= 1500000; ++i)
      text += std::to_string(i) + "\nP1\nPts\n1\n" + std::to_string(i) + ".5,2.25\n";
    WriteFile(hub, text + "PointEnd\n");
  }
  int interrupted = 0;
  const std::pair<const char*, int> signals[] = {{"INT", 2}, {"TERM", 15}, {"HUP", 1}};
  for (const auto& [signal, number] : signals) {
    for (const char* target : {"out.dxf", "out.vct", "mifdir -t mif"}) {
      // The program is started with the signals' default actions, as from a terminal.
      CommandResult r =
          RunCommand("cd '" + dir.path() + "' && TEMP='" + tmp +
                     "' python3 -c 'import signal,subprocess,sys,time\n"
                     "p=subprocess.Popen(sys.argv[1:],stdout=subprocess.DEVNULL,"
                     "stderr=subprocess.DEVNULL,preexec_fn=lambda: "
                     "signal.signal(signal.SIGINT, signal.SIG_DFL))\n"
                     "time.sleep(0.1)\np.send_signal(signal.SIG" +
                     signal + ")\nprint(p.wait())' '" + VECCONV_EXE + "' -q big.vct " + target);
      if (r.exitCode != 0) GTEST_SKIP() << "python3 is needed: " << r.output;
      if (r.output == "0\n") {  // finished before the signal came
        for (const char* out : {"out.dxf", "out.vct", "mifdir"})
          std::filesystem::remove_all(dir.File(out));
        continue;
      }
      // 128 + the signal from the handler; on a loaded machine the signal can come before the
      // handler is installed, and the default action ends the run (-signal) before it has made
      // anything: nothing may be left either way.
      const bool early = r.output == "-" + std::to_string(number) + "\n";
      if (!early) {
        EXPECT_EQ(r.output, std::to_string(128 + number) + "\n") << signal << " " << target;
      }
      EXPECT_TRUE(std::filesystem::is_empty(tmp)) << signal << " " << target;
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename() != "big.vct" && e.path().filename() != "tmp")
          left.push_back(e.path().filename().string());
      // The signal came after the target was complete and in place (targets appear only
      // whole, under their own name): it stays, and nothing else may.
      const std::string name = std::string(target).substr(0, std::string(target).find(' '));
      if (left.size() == 1 && left[0] == name) {
        std::filesystem::remove_all(dir.File(name));
        continue;
      }
      ++interrupted;
      EXPECT_TRUE(left.empty()) << signal << " " << target << ": " << left.front();
    }
  }
  if (interrupted == 0) GTEST_SKIP() << "every run finished before its signal";
}

}  // namespace
}  // namespace vecconv::test
