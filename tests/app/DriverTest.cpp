// The conversion driver: format tags, the progress protocol, work directories and one
// conversion through the hub file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestUtil.h"
#include "app/ConverterApp.h"
#include "app/Driver.h"
#include "app/FormatCode.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace vecconv::test {
namespace {

namespace fs = std::filesystem;

// Tests the conversion code at three levels. The first tests call small helpers directly: format
// tags, the progress range and directory removal. The ConversionTest fixtures then run a whole
// ConverterApp against FakeFrontEnd, which supplies one request and records the statuses,
// positions, messages and outcome, with TEMP pointing into a scratch directory so that leftover
// work files show up. The last tests call RunConversion with no application around it, so errors
// arrive as exceptions instead of outcomes.
struct TagCase {
  const char* text;
  FormatCode code;
};

class FormatTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(FormatTagTest, LastThreeCharactersWithoutCase) {
  EXPECT_EQ(FormatFromExtension(GetParam().text), GetParam().code) << GetParam().text;
}

// Besides plain tags, the table covers text shorter than three characters ("" and "xy" give
// Unknown) and longer text of which just the end counts: a filter label ending in "*.e00" gives
// E00, and "drawing.Dxf" gives Dxf.
const TagCase kTags[] = {
    {"E00", FormatCode::E00},
    {"e00", FormatCode::E00},
    {"", FormatCode::Unknown},
    {"mif", FormatCode::Mif},
    {"txt", FormatCode::Mge},
    {"DXF", FormatCode::Dxf},
    {"vct", FormatCode::Vct},
    {"arc", FormatCode::Generate},
    {"shp", FormatCode::Shape},
    {"nsi", FormatCode::Nredis},
    {"fml", FormatCode::Fml},
    {"xy", FormatCode::Unknown},
    {"ESRI E00格式(*.e00", FormatCode::E00},
    {"drawing.Dxf", FormatCode::Dxf},
};

// With no name generator, the instances are numbered by their position in kTags, so inserting a
// row in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Tags, FormatTagTest, ::testing::ValuesIn(kTags));

TEST(Progress, RangeFromSourceLength) {
  ScratchDir dir;
  ProgressBar bar;
  // InitProgressRange takes no display argument; this scope is what connects it to bar, and the
  // bar.maximum() check below relies on that.
  DisplayScope scope(&bar, nullptr);
  WriteFile(dir.File("empty"), "");
  InitProgressRange(dir.File("empty"));
  // Integer division makes an empty file (0 + 1) / 80 + 10 = 10, so the range never starts at
  // zero.
  EXPECT_EQ(ProgressMax(), 10);
  // 799 is the shortest length that gives 20: with 798 characters, 799 / 80 rounds down to 9 and
  // the range would be 19.
  WriteFile(dir.File("f"), std::string(799, 'x'));
  InitProgressRange(dir.File("f"));
  EXPECT_EQ(ProgressMax(), 20);  // (799 + 1) / 80 + 10
  EXPECT_EQ(bar.maximum(), 20);

  EXPECT_THROW(InitProgressRange(dir.File("missing")), FileError);
}

TEST(RemoveDirectoryTree, FlatRecursiveAndMissing) {
  ScratchDir dir;
  // The working directory belongs to the whole process, so removal must leave it unchanged, both
  // for a missing path and after real work.
  std::string cwd = fs::current_path().string();
  RemoveDirectoryTree(dir.File("missing"));  // nothing happens
  EXPECT_EQ(fs::current_path().string(), cwd);

  std::string flat = dir.File("flat");
  fs::create_directories(flat);
  WriteFile(flat + "/a", "1");
  WriteFile(flat + "/b", "2");
  RemoveDirectoryTree(flat);
  EXPECT_FALSE(fs::exists(flat));

  // The flat variant leaves subdirectories (and so the directory); the recursive one does not.
  std::string tree = dir.File("tree");
  fs::create_directories(tree + "/INFO");
  WriteFile(tree + "/a", "1");
  WriteFile(tree + "/INFO/b", "2");
  std::string outside = dir.File("outside");
  fs::create_directories(outside);
  WriteFile(outside + "/keep", "3");
  // The link sits inside the tree but points outside it. A recursive removal that took it for an
  // ordinary directory would delete "keep".
  fs::create_directory_symlink(outside, tree + "/link");
  RemoveDirectoryTree(tree, false);
  EXPECT_FALSE(fs::exists(tree + "/a"));
  EXPECT_TRUE(fs::exists(tree + "/INFO/b"));
  RemoveDirectoryTree(tree, true);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside + "/keep"));  // a link is removed, never followed
  EXPECT_EQ(fs::current_path().string(), cwd);
}

// Records what the driver shows; snapshots the temp directory at the second status text.
class RecordingProgress : public ProgressBar {
 public:
  std::vector<std::string> statuses;
  std::vector<std::int32_t> positions;
  std::vector<std::string> tempAtConvert;
  std::string tempRoot;
  // The snapshot has to be taken during the run, because the work directory is gone by the time
  // the application returns. tempRoot must therefore be set before the run starts.
  void ShowStatus(std::string_view text) override {
    statuses.emplace_back(text);
    if (text == kStatusConvert)
      for (const auto& e : fs::recursive_directory_iterator(tempRoot))
        tempAtConvert.push_back(fs::relative(e.path(), tempRoot).string());
  }
  // Passes the value on to the base class after recording it, so the bar still behaves as a real
  // one.
  void SetPosition(std::int32_t p) override {
    positions.push_back(p);
    ProgressBar::SetPosition(p);
  }
};

// Plays both the front end and its message display, so converter warnings and conversion outcomes
// end up in one object that the test can inspect after the run.
class FakeFrontEnd : public FrontEnd, public MessageDisplay {
 public:
  explicit FakeFrontEnd(ConversionRequest r) : request_(std::move(r)) {}
  bool AskConversion(ConversionRequest& r) override {
    // The first call sees 0 and hands out the request; later calls see a nonzero count and return
    // false, so one application run performs one conversion.
    if (asked_++) return false;
    r = request_;
    return true;
  }
  // Hands out a reference to a member, so the front end must outlive the application.
  // CloseProgress does nothing, which keeps the records available for the checks.
  ProgressDisplay& OpenProgress() override { return progress; }
  void CloseProgress() override {}
  MessageDisplay& Messages() override { return *this; }
  void ShowMessage(MessageKind, std::string_view text) override { messages.emplace_back(text); }
  void ConversionEnded(const ConversionRequest&, const ConversionOutcome& o) override {
    outcomes.push_back(o);
  }
  RecordingProgress progress;
  std::vector<std::string> messages;
  std::vector<ConversionOutcome> outcomes;

 private:
  ConversionRequest request_;
  int asked_ = 0;
};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = std::getenv("TEMP");
    // The value is copied into a string before setenv runs, since the pointer from getenv may not
    // survive a change to the environment.
    if (t) oldTemp_ = t, hadTemp_ = true;
    fs::create_directories(temp_);
    setenv("TEMP", temp_.c_str(), 1);
  }
  void TearDown() override {
    // The flag separates a TEMP that was unset from one set to an empty string, so either state is
    // restored exactly.
    if (hadTemp_)
      setenv("TEMP", oldTemp_.c_str(), 1);
    else
      unsetenv("TEMP");
  }
  int Run(FakeFrontEnd& fe) {
    fe.progress.tempRoot = temp_;
    ConverterApp app(fe);
    return app.Run();
  }
  bool TempIsEmpty() const { return fs::is_empty(temp_); }
  // Declaration order matters: temp_ is initialised from dir_.File, so dir_ must be constructed
  // first.
  ScratchDir dir_;
  std::string temp_ = dir_.File("temp");
  std::string oldTemp_;
  bool hadTemp_ = false;
};

TEST_F(ConversionTest, VctToVctCopiesTheCheckedSourceIntoPlace) {
  std::string source = ExamplePath("p3l2a1t1.vct");
  FakeFrontEnd fe({source, dir_.File("out.vct"), "vct", "vct"});
  EXPECT_EQ(Run(fe), 0);
  EXPECT_EQ(ReadFile(dir_.File("out.vct")), ReadFile(source));
  ASSERT_EQ(fe.outcomes.size(), 1u);
  EXPECT_TRUE(fe.outcomes[0].ok);
  EXPECT_EQ(fe.outcomes[0].message,
            "数据转换完毕: \n源文件: " + source + "\n目标文件: " + dir_.File("out.vct"));
  EXPECT_EQ(fe.progress.statuses,
            (std::vector<std::string>{std::string(kStatusArrange), std::string(kStatusConvert)}));
  // Half once the source is checked, full at the end.
  std::int32_t max = ProgressMax();
  EXPECT_EQ(fe.progress.positions, (std::vector<std::int32_t>{max / 2, max}));
  // A VCT source is read where it stands (so messages name it): no hub copy is made.
  ASSERT_EQ(fe.progress.tempAtConvert.size(), 1u);
  // rfind with position 0 tests for a prefix. As the snapshot is recursive and has a single entry,
  // the work directory was still empty when conversion began.
  EXPECT_EQ(fe.progress.tempAtConvert[0].rfind("vecconv-", 0), 0u);
  EXPECT_TRUE(TempIsEmpty());
}

// A converter's warning reaches the running application's message display.
TEST_F(ConversionTest, ConverterWarningsReachTheFrontEnd) {
  // Two points but one attribute row, so one object is left without a row. The run still returns
  // 0: this is a warning, not a failure.
  WriteFile(dir_.File("a.mif"),
            "Version 300\nColumns 1\n  NAME Char(10)\nData\nPoint 1 2\nPoint 3 4\n");
  WriteFile(dir_.File("a.mid"), "\"one\"\n");
  FakeFrontEnd fe({dir_.File("a.mif"), dir_.File("out.vct"), "mif", "vct"});
  EXPECT_EQ(Run(fe), 0);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_NE(fe.messages[0].find("a.mid: 1 objects have no row"), std::string::npos)
      << fe.messages[0];
}

// source and target are names inside the scratch directory; an empty source stands for the bundled
// sample. messagePart needs to occur somewhere in the reported message, not to equal it.
struct FailureCase {
  const char* name;
  std::string source;
  std::string target;
  const char* sourceTag;
  const char* targetTag;
  const char* messagePart;
};

// ConversionTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ConversionFailureTest : public ConversionTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConversionFailureTest, IsReportedAsAFailureAndLeavesNothing) {
  const FailureCase& c = GetParam();
  WriteFile(dir_.File("x.fml"), "<fml/>");
  std::string sample = ReadFile(ExamplePath("p3l2a1t1.vct"));
  // Cuts the sample 12 characters before its first "PointEnd", so the point section is never
  // closed. The sample must contain that marker.
  WriteFile(dir_.File("cut.vct"), sample.substr(0, sample.find("PointEnd") - 12));
  std::string source = c.source.empty() ? ExamplePath("p3l2a1t1.vct") : dir_.File(c.source);
  std::string target = dir_.File(c.target);
  FakeFrontEnd fe({source, target, c.sourceTag, c.targetTag});
  EXPECT_EQ(Run(fe), 1);
  ASSERT_EQ(fe.outcomes.size(), 1u);
  EXPECT_FALSE(fe.outcomes[0].ok);
  const std::string& m = fe.outcomes[0].message;
  EXPECT_NE(m.find(c.messagePart), std::string::npos) << m;
  // A failure must carry neither the success heading ("data conversion finished") nor the text for
  // "out of memory".
  EXPECT_EQ(m.find("数据转换完毕"), std::string::npos);
  EXPECT_EQ(m.find("内存不足"), std::string::npos);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(TempIsEmpty());
}

const FailureCase kFailures[] = {
    {"fml_source", "x.fml", "y.vct", "fml", "vct",
     "x.fml: XML feature markup (FML) files cannot be read"},
    {"unknown_target", "", "y.abc", "vct", "abc", "files of an unknown format cannot be written"},
    {"missing_source", "missing.vct", "y.vct", "vct", "vct", "missing.vct: cannot open"},
    {"target_not_creatable", "", "no/such/dir/y.vct", "vct", "vct", "y.vct: cannot create"},
    {"not_vct", "x.fml", "y.vct", "vct", "vct", "x.fml: not a VCT file"},
    // Errors in a VCT source name the user's file and its line, not a copy of it.
    {"truncated_vct_to_mif", "cut.vct", "mifdir", "vct", "mif", "cut.vct:"},
    {"truncated_vct_to_shp", "cut.vct", "shpdir", "vct", "shp", "cut.vct:"},
};

// The names become part of the test names, so each must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN and infinities never reach a target: the feature that holds one is named.
TEST(Driver, NonFiniteCoordinatesAreAnErrorNamingTheFeature) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* message;
  };
  // In the DXF cases the expected layer is the source layer plus a letter for the geometry: A with
  // a point gives AP, B with a line gives BL. In the VCT text "nan,1" is the 20th line, which is
  // the number the message must show.
  const Case cases[] = {
      {"dxf_nan", "in.dxf", "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nA\n10\nnan\n20\n1\n0\nENDSEC\n",
       "in.dxf: feature 1 of layer AP: a coordinate is not a finite number"},
      {"dxf_inf", "in.dxf",
       "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nB\n10\n0\n20\n0\n11\ninf\n21\n1\n0\nENDSEC\n",
       "of layer BL: a coordinate is not a finite number"},
      {"vct_nan", "in.vct",
       "HeadBegin\nDataMark: CNSDTF-VCT\nVersion: 1.0\nDim: 2\nTopo: 0\nSeparator: ,\nHeadEnd\n"
       "FeatureCodeBegin\nP,P,Point,0,P,0\nFeatureCodeEnd\nTableStructureBegin\nP,1\nN,Char,5\n"
       "TableStructureEnd\nPointBegin\n7\nP\nP\n1\nnan,1\nPointEnd\n",
       "in.vct:20: feature 7: a coordinate is not a finite number"},
  };
  for (const Case& c : cases) {
    for (const char* target : {"out.mif", "out.shp"}) {
      // A fresh directory for each pair, so a file left by one target cannot affect the existence
      // check of the next.
      ScratchDir dir;
      WriteFile(dir.File(c.file), c.text);
      ConversionRequest request{dir.File(c.file), dir.File(target), Extension(c.file).substr(1),
                                Extension(target).substr(1)};
      try {
        RunConversion(request);
        // Reached only when the conversion returns normally, which is itself the failure here.
        ADD_FAILURE() << c.name << " " << target << ": no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.name << " " << target << ": " << e.what();
      }
      EXPECT_FALSE(FileExists(dir.File(target))) << c.name;
    }
  }
}

// Layers whose codes differ only in case keep their own features, and every exporter makes
// their names distinct by the same rule.
TEST(Driver, LayersDifferingOnlyInCaseStayApart) {
  ScratchDir dir;
  WriteFile(dir.File("case.dxf"),
            "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nroads\n10\n1\n20\n1\n0\nPOINT\n8\nROADS\n10\n2\n"
            "20\n2\n0\nPOINT\n8\nRoads\n10\n3\n20\n3\n0\nENDSEC\n0\nEOF\n");
  RunConversion({dir.File("case.dxf"), dir.File("mif"), "dxf", "mif"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.File("mif"))) {
    // The exporter may write companion files too; only the .MIF files are counted as layers.
    if (e.path().extension() != ".MIF") continue;
    names.push_back(e.path().filename().string());
    EXPECT_NE(ReadFile(e.path().string()).find("Point "), std::string::npos) << names.back();
  }
  // Directory order is unspecified. Sorting is by byte value, so capitals come first: ROADSP_2,
  // RoadsP_3, roadsP.
  std::sort(names.begin(), names.end());
  // The first layer keeps its plain name; the second and third, which match it apart from case,
  // get _2 and _3.
  EXPECT_EQ(names, (std::vector<std::string>{"ROADSP_2.MIF", "RoadsP_3.MIF", "roadsP.MIF"}));
  RunConversion({dir.File("case.dxf"), dir.File("case2.dxf"), "dxf", "dxf"});
  std::string dxf = ReadFile(dir.File("case2.dxf"));
  // The line breaks on both sides make the match cover a whole line, so "roadsP" cannot be found
  // inside a longer name.
  for (const char* layer : {"\r\nroadsP\r\n", "\r\nROADSP_2\r\n", "\r\nRoadsP_3\r\n"})
    EXPECT_NE(dxf.find(layer), std::string::npos) << layer;
}

// A failed export into a directory that holds an earlier run's files leaves them as they were:
// nothing of the failed run reached a target name, so nothing there is removed either.
TEST(Driver, FailedExportKeepsTheFilesOfAnEarlierRun) {
  ScratchDir dir;
  const std::string out = dir.File("out");
  fs::create_directory(out);
  // second.shp stands without its .shx and .dbf, so any such file left by the failed run would
  // raise the count above four.
  for (const char* name : {"first.shp", "first.shx", "first.dbf", "second.shp"})
    WriteFile(out + "/" + name, "earlier");
  // The second layer's row is missing, after the first layer is complete.
  WriteFile(dir.File("in.vct"),
            "HeadBegin\nDataMark: CNSDTF-VCT\nVersion: 1.0\nDim: 2\nTopo: 0\nSeparator: ,\n"
            "HeadEnd\nFeatureCodeBegin\nA,first,Point,0,none\nB,second,Point,0,T\n"
            "FeatureCodeEnd\nTableStructureBegin\nT,1\nNAME,Char,4\nTableStructureEnd\n"
            "PointBegin\n1\nA\nA\n1\n0,0\n\n2\nB\nB\n1\n1,1\n\nPointEnd\n"
            "AttributeBegin\nAttributeEnd\n");
  // Layer B uses table T, but the attribute section is empty, so feature 2 has no row. Layer A
  // names no table and can be completed first.
  EXPECT_THROW(RunConversion({dir.File("in.vct"), out, "vct", "shp"}), Error);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    ++files;
    EXPECT_EQ(ReadFile(e.path().string()), "earlier") << e.path();
  }
  // The count catches removed or added files, while the content check in the loop catches
  // overwritten ones.
  EXPECT_EQ(files, 4u);
}

}  // namespace
}  // namespace vecconv::test
