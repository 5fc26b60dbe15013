// The info command, batch runs and formats known by their content.
#include <gtest/gtest.h>

#include <map>

#include "TestUtil.h"
#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/FormatSniff.h"
#include "cli/Info.h"
#include "platform/Error.h"
#include "vct/VctReader.h"

namespace vecconv::test {
namespace {

using cli::SniffFormat;

// Wraps an argument in single quotes for the shell line of RunVecconv or RunCommand, so that
// spaces in a path do not split it. The argument must hold no single quote itself, as that would
// end the quoting early.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Features per layer code as the hub reader finds them in a VCT file.
std::map<std::string, long> CountsIn(const std::string& vct) {
  // The check cannot be an ASSERT here: gtest's fatal macros return without a value, which a
  // function returning a map does not allow.
  VctReader reader(vct);
  EXPECT_TRUE(reader.Open()) << vct;
  std::map<std::string, long> counts;
  // Layers start at 0 so that one without features still has a key. CountsOf also lists empty
  // layers, and the two maps are compared whole.
  for (const LayerEntry& l : reader.layers()) counts[l.code] = 0;
  // A record whose code names no layer adds a key of its own, so it would show up as a difference
  // from CountsOf rather than vanish.
  VctRecord record;
  while (reader.Next(record, false)) ++counts[record.code];
  return counts;
}

// Brings an inspection result into the same form as CountsIn, so that gtest can compare the two
// and print both. Layers sharing a code would fall on one key, the last count winning.
std::map<std::string, long> CountsOf(const cli::FileInfo& info) {
  std::map<std::string, long> counts;
  for (const cli::LayerInfo& l : info.layers) counts[l.code] = l.features;
  return counts;
}

struct SniffCase {
  const char* name;
  const char* fileName;
  // A std::string and not a char pointer, since some cases hold NUL bytes that must reach the
  // file.
  std::string bytes;
  FormatCode code;
  // Read when code is Unknown; the recognised formats leave it "".
  const char* looksLike;  // part of the message for Unknown
};

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, FirstBytesTellTheFormat) {
  const SniffCase& c = GetParam();
  ScratchDir dir;
  // The case chooses the file name as well as the bytes, so that a name and its content can
  // disagree.
  std::string path = dir.File(c.fileName);
  WriteFile(path, c.bytes);
  cli::Sniffed s = SniffFormat(path);
  EXPECT_EQ(s.code, c.code);
  // The wording is matched as a substring, so the full message may say more than the case lists.
  if (c.code == FormatCode::Unknown) {
    EXPECT_NE(s.looksLike.find(c.looksLike), std::string::npos) << s.looksLike;
  }
}

// Several names contradict their bytes on purpose, such as a.vct holding NREDIS data or
// drawing.txt holding a DXF. Literals with NUL bytes pass their length, because a string built
// from a bare literal stops at the first NUL. For evil.vct the lines take 11 + 22 + 9 + 21 = 63
// bytes; a change to that text must change the 63 too.
const SniffCase kSniff[] = {
    {"nredis_named_vct", "a.vct", "HeadBegin\r\nDataMark: NREDIS.VECTOR\r\nVersion: 1.0\r\n",
     FormatCode::Nredis, ""},
    {"vct_without_extension", "sheet", "\r\n HeadBegin\nDataMark:CNSDTF-VCT\n", FormatCode::Vct,
     ""},
    // Names in a hub may hold control bytes and NUL: the head decides, not the look of the bytes.
    {"vct_with_control_bytes", "evil.vct",
     std::string("HeadBegin\r\nDataMark: CNSDTF-VCT\r\nHeadEnd\r\nP7,nul\0byte,Point\x1b\x07\r\n",
                 63),
     FormatCode::Vct, ""},
    {"head_without_mark", "a.vct", "HeadBegin\ngarbage\n", FormatCode::Unknown,
     "without a DataMark"},
    {"shape_magic", "roads.bin", std::string("\x00\x00\x27\x0a", 4) + std::string(96, '\0'),
     FormatCode::Shape, ""},
    {"e00", "cover", "EXP  0 /COVER.E00\nARC  2\n", FormatCode::E00, ""},
    {"mif_any_case", "towns.dat", "VERSION 300\nCharset \"Neutral\"\n", FormatCode::Mif, ""},
    {"dxf_as_txt", "drawing.txt", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n", FormatCode::Dxf, ""},
    {"dxf_comment_first", "d", "999\r\nmade by hand\r\n  0\r\nSECTION\r\n", FormatCode::Dxf, ""},
    {"idrisi_binary_vct", "idrisi.vct", std::string("\x01\x00\x00\x00\x02\x00", 6),
     FormatCode::Unknown, "binary"},
    {"dbase_table", "t.vct",
     std::string("\x03\x7c\x01\x01\x02\x00\x00\x00", 8) + std::string(40, '\0'),
     FormatCode::Unknown, "dBASE"},
    {"text_without_class_file", "notes.txt", "hello\n", FormatCode::Unknown, ".CLS"},
    {"xml", "a.vct", "<?xml version=\"1.0\"?>\n<fml/>\n", FormatCode::Unknown, "XML"},
    {"empty", "a.e00", "", FormatCode::Unknown, "empty"},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Cases, SniffTest, ::testing::ValuesIn(kSniff),
                         [](const auto& info) { return std::string(info.param.name); });

// Both files must exist before the first call: sheet.txt is recognised by the sheet.CLS beside it,
// while the class file is not itself a source. The table case notes.txt shows the other side, a
// text with no class file, which stays Unknown.
TEST(Sniff, MgeIsKnownByItsClassFileOnly) {
  ScratchDir dir;
  WriteFile(dir.File("sheet.txt"), "1001\r\nname\r\n1 2\r\n\r\n");
  WriteFile(dir.File("sheet.CLS"), "1001|点状地物|1\r\n");
  EXPECT_EQ(SniffFormat(dir.File("sheet.txt")).code, FormatCode::Mge);
  EXPECT_EQ(SniffFormat(dir.File("sheet.CLS")).code, FormatCode::Unknown);
}

TEST(Sniff, ConversionGoesByContentAndRefusesWhatItCannotRead) {
  ScratchDir dir;
  // A VCT without an extension or with one of no format, and a MIF named .dxf, convert.
  const std::pair<const char*, std::string> sources[] = {
      {"sheet", ExamplePath("p3l2a1t1.vct")},
      {"sheet.dat", ExamplePath("p3l2a1t1.vct")},
      {"towns.dxf", ExamplePath("mif/TownAttr.MIF")},
  };
  // The MIF's attribute rows live in a companion file of the same stem, so it is put beside
  // towns.dxf before the loop converts that source.
  WriteFile(dir.File("towns.MID"), ReadFile(ExamplePath("mif/TownAttr.MID")));
  for (const auto& [name, original] : sources) {
    std::string source = dir.File(name);
    WriteFile(source, ReadFile(original));
    // No format tag is passed, so the choice rests on the source itself. All three runs write the
    // same out.vct, and the exit code shows that the layers counted next belong to this run.
    CommandResult r = RunVecconv(Quote(source) + " " + Quote(dir.File("out.vct")));
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
    // The size counts layer codes, not features: four in the example sheet, one in the MIF.
    EXPECT_EQ(CountsOf(cli::InspectFile(dir.File("out.vct"), "vct")).size(),
              std::string(name) == "towns.dxf" ? 1u : 4u)
        << name;
  }
  // Refused, saying what they look like: text of no format, a binary .vct.
  WriteFile(dir.File("notes"), "meeting at ten\n");
  WriteFile(dir.File("idrisi.vct"), std::string("\x01\x00\x00\x00\x02\x00", 6));
  // Both refusals must come before a target is made; n.vct is checked for after each run.
  for (const char* name : {"notes", "idrisi.vct"}) {
    CommandResult r = RunVecconv(Quote(dir.File(name)) + " " + Quote(dir.File("n.vct")));
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_NE(r.output.find(std::string(name) + ": not a format vecconv reads; it looks like"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(FileExists(dir.File("n.vct")));
  }
}

// Every readable format: what info counts is what the conversion into VCT writes.
TEST(Info, CountsAgreeWithTheConvertersForEveryReadableFormat) {
  ScratchDir dir;
  std::string vct = ExamplePath("p3l2a1t1.vct");
  // The E00 and NSI sources are made from the example hub. These are ASSERTs because the table
  // below would otherwise name files that do not exist.
  ASSERT_EQ(RunVecconv(Quote(vct) + " " + Quote(dir.File("s.e00"))).exitCode, 0);
  ASSERT_EQ(RunVecconv(Quote(vct) + " " + Quote(dir.File("s.nsi"))).exitCode, 0);
  const std::pair<std::string, const char*> sources[] = {
      {vct, "vct"},
      {ExamplePath("p3l2a1t1.txt"), "txt"},
      {ExamplePath("p3l2a1t1.dxf"), "dxf"},
      {ExamplePath("mif/TownAttr.MIF"), "mif"},
      {ExamplePath("shp/Roads.shp"), "shp"},
      {dir.File("s.e00"), "e00"},
      {dir.File("s.nsi"), "nsi"},
  };
  for (const auto& [source, tag] : sources) {
    // The tag in the name gives each source a hub of its own.
    std::string converted = dir.File(std::string("from_") + tag + ".vct");
    CommandResult r = RunVecconv(Quote(source) + " " + Quote(converted));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The empty second argument gives no tag, so SourceTag has to find it from the source; the
    // next check compares it with the expected one.
    cli::FileInfo info = cli::InspectFile(source, cli::SourceTag(source, ""));
    EXPECT_EQ(info.formatTag, tag);
    // The expected counts are read back from the converted hub, so a feature that the conversion
    // drops but info counts, or the reverse, makes the maps differ.
    std::map<std::string, long> expected = CountsIn(converted);
    EXPECT_EQ(CountsOf(info), expected) << tag;
    long total = 0;
    for (const auto& [code, n] : expected) total += n;
    EXPECT_EQ(info.features, total) << tag;
    // Without this, a source read as empty on both sides would pass as agreement.
    EXPECT_GT(total, 0) << tag;
  }
}

TEST(Info, ReportsHeadLayersFieldsAndExtentOfAVct) {
  cli::FileInfo info = cli::InspectFile(ExamplePath("p3l2a1t1.vct"), "vct");
  EXPECT_EQ(info.head.topo, 0);
  EXPECT_EQ(info.head.unit, 'M');
  EXPECT_EQ(info.head.projection, "Gauss-Kruger");
  // Fatal, because the lines below index layers 0 and 3.
  ASSERT_EQ(info.layers.size(), 4u);
  EXPECT_EQ(info.layers[0].kind, kKindPoint);
  EXPECT_EQ(info.layers[3].kind, kKindAnnotation);
  // Rows are attribute records, held apart from the feature count of the same layer.
  EXPECT_EQ(info.layers[0].rows, 3);
  std::ostringstream text;
  cli::PrintInfo(info, text);
  EXPECT_NE(text.str().find("fields: NAME C(20); POP I(10); HEIGHT F(12,3); SURVEYED D;"),
            std::string::npos)
      << text.str();
  // Coordinates are printed with six decimals, the low corner before the high one.
  EXPECT_NE(text.str().find("extent: 500000.000000 4200000.000000 .. 501000.000000 4201000.000000"),
            std::string::npos);
  EXPECT_NE(text.str().find("3001 Lakes: polygon, 1 features"), std::string::npos);
}

TEST(Info, JsonIsReadByPython) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  // Python parses the output, so malformed JSON fails the test. The features are 3 + 2 + 1 + 1 =
  // 7. The field is printed as a Python dict, which keeps the order of the keys, so reordering
  // them in the JSON writer changes this text.
  CommandResult r =
      RunCommand(std::string("'") + VECCONV_EXE + "' info --json '" + ExamplePath("p3l2a1t1.vct") +
                 "' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                 "print(d[\"features\"], [l[\"features\"] for l in d[\"layers\"]], "
                 "d[\"layers\"][0][\"fields\"][2])'");
  EXPECT_EQ(r.output,
            "7 [3, 2, 1, 1] {'name': 'HEIGHT', 'type': 'F', 'width': 12, 'decimals': 3}\n");
}

TEST(Info, PeerCountsTheSameShapefileAndMifFeatures) {
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) not installed";
  for (const char* name : {"shp/Roads.shp", "mif/TownAttr.MIF"}) {
    std::string source = ExamplePath(name);
    CommandResult r = RunCommand("ogrinfo -ro -so -al " + Quote(source));
    std::size_t at = r.output.find("Feature Count: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    // 15 is the length of "Feature Count: " with its trailing space; atol then reads digits up to
    // the end of the line.
    long peer = std::atol(r.output.c_str() + at + 15);
    EXPECT_EQ(cli::InspectFile(source, cli::SourceTag(source, "")).features, peer) << name;
  }
}

TEST(Info, Errors) {
  ScratchDir dir;
  // The head is opened and marked but never ended, so the file is recognised as a VCT and fails on
  // reading.
  WriteFile(dir.File("bad.vct"), "HeadBegin\nDataMark: CNSDTF-VCT\n");
  // Exit code 2 stands for a wrong command line, 1 for a file that cannot be read. The test does
  // not create a.vct, so the 2 for "-s xyz" shows that the tag is judged before the file is
  // opened.
  struct {
    std::string args;
    int exitCode;
    const char* message;
  } cases[] = {
      {"info", 2, "info needs a FILE"},
      {"info --frob x.vct", 2, "unknown option"},
      {"info " + Quote(dir.File("missing.vct")), 1, "cannot open"},
      {"info " + Quote(dir.File("bad.vct")), 1, "bad.vct"},
      {"info -s xyz a.vct", 2, "unknown format tag"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunVecconv(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
}

TEST(Batch, OptionsNeedOutdirAndTag) {
  // The tag is given in capitals to show that it is stored in lower case.
  cli::Options o = cli::ParseCommandLine({"-t", "SHP", "-o", "out", "-j", "3", "a.vct", "b.mif"});
  EXPECT_EQ(o.toTag, "shp");
  EXPECT_EQ(o.jobs, 3);
  // Without -t and -o the two names are a plain source and target, and --threads is accepted
  // there. The refused --threads rows below differ from this line just in the value.
  EXPECT_EQ(cli::ParseCommandLine({"--threads", "4", "a.vct", "b.mif"}).threads, 4);
  EXPECT_EQ(o.sources, (std::vector<std::string>{"a.vct", "b.mif"}));
  const std::vector<std::string> refused[] = {
      {"-o", "out", "a.vct"},      // no target format
      {"-t", "shp", "-r", "in"},   // no output directory
      {"-t", "shp", "-o", "out"},  // no sources
      {"-t", "shp", "-o", "out", "-j", "0", "a.vct"},
      {"-t", "shp", "-o", "out", "-j", "x", "a.vct"},
      {"--threads", "0", "a.vct", "b.mif"},
      {"--threads", "two", "a.vct", "b.mif"},
  };
  for (const auto& args : refused) EXPECT_THROW(cli::ParseCommandLine(args), cli::UsageError);
}

TEST(Batch, TargetsAreNamedAfterTheirSourcesAndDistinct) {
  std::vector<std::string> sources = {"a/roads.mif", "b/ROADS.dxf", "c/sheet.1.vct",
                                      "d/x/lakes.shp"};
  // Stems are compared without regard to case, as roads and ROADS would be one file on some file
  // systems. Both clashing names then take their source's extension: roads_mif and ROADS_dxf. Only
  // the last extension is cut, so sheet.1.vct gives sheet.1, and lakes, which clashes with
  // nothing, stays as it is.
  EXPECT_EQ(cli::TargetNames(sources, "out", "dxf"),
            (std::vector<std::string>{"out/roads_mif.dxf", "out/ROADS_dxf.dxf", "out/sheet.1.dxf",
                                      "out/lakes.dxf"}));
  // Here the extension does not tell them apart either, so the second gets a number. Shapefile
  // targets are directories and carry no extension.
  EXPECT_EQ(cli::TargetNames({"a/roads.mif", "b/roads.mif"}, "out", "shp"),
            (std::vector<std::string>{"out/roads_mif", "out/roads_mif_2"}));
}

// A folder of mixed sources with one broken file: the others convert, the summary names the
// failure and its reason, and the exit code says that one failed.
TEST(Batch, FolderOfMixedSourcesInParallel) {
  ScratchDir dir;
  std::string src = dir.File("src");
  MakeDirectory(src + "/sub");
  // The .CLS must come along: it makes p3l2a1t1.txt a source, and it is not counted as one itself.
  for (const char* name : {"p3l2a1t1.vct", "p3l2a1t1.dxf", "p3l2a1t1.txt", "p3l2a1t1.CLS"})
    WriteFile(src + "/" + name, ReadFile(ExamplePath(name)));
  for (const char* ext : {".shp", ".shx", ".dbf"})
    WriteFile(src + "/sub/Roads" + std::string(ext),
              ReadFile(ExamplePath("shp/Roads" + std::string(ext))));
  for (const char* ext : {".MIF", ".MID"})
    WriteFile(src + "/sub/TownAttr" + std::string(ext),
              ReadFile(ExamplePath("mif/TownAttr" + std::string(ext))));
  WriteFile(src + "/noext", ReadFile(ExamplePath("p3l2a1t1.vct")));
  // A text without a class file is passed over silently in a folder, neither converted nor counted
  // as failed.
  WriteFile(src + "/README.txt", "not data\n");
  // The DataMark makes this a recognised source, so it is tried and reported as failed, unlike the
  // README.
  WriteFile(src + "/broken.vct", "HeadBegin\nDataMark: CNSDTF-VCT\nUnit: M\n");

  std::string out = dir.File("out");
  CommandResult r = RunVecconv("-t vct -o " + Quote(out) + " -j 3 -r " + Quote(src));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("FAILED:    " + src + "/broken.vct: "), std::string::npos) << r.output;
  // Six are the three p3l2a1t1 files, noext, Roads and TownAttr; their .shx, .dbf, .MID and .CLS
  // companions do not count.
  EXPECT_NE(r.output.find("batch: 6 converted, 1 failed"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("README"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(out + "/broken.vct"));
  // The three p3l2a1t1 sources share a stem and so carry their extension in the target name; the
  // others keep their plain stem.
  const std::pair<const char*, const char*> converted[] = {
      {"p3l2a1t1_vct.vct", "p3l2a1t1.vct"}, {"noext.vct", "noext"},
      {"p3l2a1t1_dxf.vct", "p3l2a1t1.dxf"}, {"p3l2a1t1_txt.vct", "p3l2a1t1.txt"},
      {"Roads.vct", "sub/Roads.shp"},       {"TownAttr.vct", "sub/TownAttr.MIF"}};
  for (const auto& [target, source] : converted) {
    // The reported feature count is checked against what the reader finds in the written hub.
    std::map<std::string, long> counts = CountsIn(out + "/" + target);
    long total = 0;
    for (const auto& [code, n] : counts) total += n;
    EXPECT_NE(r.output.find(src + "/" + source + " -> " + out + "/" + target), std::string::npos)
        << target;
    EXPECT_NE(r.output.find(", " + std::to_string(total) + " features"), std::string::npos)
        << target;
  }

  // The same sources named one by one, without the broken one: all convert, exit 0.
  CommandResult again =
      RunVecconv("-t shp -o " + Quote(dir.File("shp")) + " -j 2 " + Quote(src + "/p3l2a1t1.vct") +
                 " " + Quote(src + "/sub/Roads.shp"));
  EXPECT_EQ(again.exitCode, 0) << again.output;
  // Nine is the 7 features of the example sheet plus the 2 of Roads.
  EXPECT_NE(again.output.find("batch: 2 converted, 0 failed, 9 features"), std::string::npos)
      << again.output;
  // With shp as the target, each source gets a directory named after it, with a Shapefile per
  // layer inside.
  EXPECT_TRUE(FileExists(dir.File("shp/p3l2a1t1/Towns.shp")));
  EXPECT_TRUE(FileExists(dir.File("shp/Roads/Roads.shp")));
}

TEST(Install, PrefixHoldsAWorkingProgramAndItsManualPage) {
  ScratchDir dir;
  // Installs from the existing build directory, which must already be built, into a scratch
  // prefix, so the system's own directories stay untouched.
  CommandResult r = RunCommand(std::string("'") + VECCONV_CMAKE + "' --install '" +
                               VECCONV_BUILD_DIR + "' --prefix " + Quote(dir.path()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string exe = dir.File("bin/vecconv");
  CommandResult version = RunCommand(Quote(exe) + " --version");
  // The whole output is compared, so an extra line or a version differing from the build's fails.
  EXPECT_EQ(version.output, std::string("vecconv ") + VECCONV_VERSION + "\n");
  CommandResult convert = RunCommand(Quote(exe) + " -q " + Quote(ExamplePath("p3l2a1t1.vct")) +
                                     " " + Quote(dir.File("x.dxf")));
  EXPECT_EQ(convert.exitCode, 0) << convert.output;
  std::string page = dir.File("share/man/man1/vecconv.1");
  ASSERT_TRUE(FileExists(page));
  if (HaveTool("groff")) {
    // The UTF-8 locale lets groff read and write the page's characters alike on any machine; -t
    // runs the table preprocessor and -ww turns on all warnings.
    std::string groff = "LC_ALL=C.UTF-8 groff -t -man -Tutf8 -ww ";
    // With -z groff formats the page but prints none of it, so what is left in the output is its
    // complaints.
    EXPECT_EQ(RunCommand(groff + "-z " + Quote(page)).output, "");  // no warnings
    // The -P options tell the terminal driver to leave out bold and underline marks, which would
    // otherwise break up the phrase searched for.
    EXPECT_NE(RunCommand(groff + "-P-cbou " + Quote(page)).output.find("vecconv info [--json]"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace vecconv::test
