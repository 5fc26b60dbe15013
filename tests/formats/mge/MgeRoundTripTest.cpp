// VCT -> MGE -> VCT keeps the features, and MGE converts to and from the other formats from the
// command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "MgeTestUtil.h"
#include "TestUtil.h"
#include "app/Converters.h"
#include "app/FormatCode.h"
#include "formats/mge/MgeExporter.h"
#include "formats/mge/MgeImporter.h"
#include "vct/GeometryFixture.h"

namespace vecconv {
namespace {

using test::ExamplePath;
using test::ReadVctFeatures;
using test::RunVecconv;
using test::ScratchDir;
using test::VctFeature;
using test::WriteFile;

// The hub through MGE and back.
std::vector<VctFeature> ThroughMge(const std::string& vct, const ScratchDir& dir) {
  {
    // The inner block destroys the exporter before the importer opens mid.txt, so output must be
    // complete by then. The class file mid.CLS, written beside it, is the importer's source of
    // layers and fields.
    MgeExporter exporter(vct, dir.File("mid.txt"));
    // EXPECT rather than ASSERT, because the fatal macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(exporter.ReadVctHeader(), 0);
    exporter.ReadVctLayers();
    exporter.ConvertFeatures();
  }
  MgeImporter importer(dir.File("mid.txt"), dir.File("back.vct"));
  // The layers come from the class file and must be known before the records are read, since a
  // record's lines only make sense with its class's fields and kind.
  importer.PrepareLayers();
  importer.WriteVct();
  // The importer is still alive at this point, so back.vct has to be complete when WriteVct
  // returns.
  return ReadVctFeatures(dir.File("back.vct"));
}

// The exporter writes no annotations, so they are taken out of the expected side before comparing.
// The list is passed by value, which leaves the caller's own untouched.
std::vector<VctFeature> WithoutAnnotations(std::vector<VctFeature> features) {
  std::erase_if(features, [](const VctFeature& f) { return f.section == kSectionAnnotation; });
  return features;
}

TEST(MgeRoundTrip, KeepsPointsLinesRingsLabelsAndValues) {
  ScratchDir dir;
  std::vector<VctFeature> original =
      WithoutAnnotations(ReadVctFeatures(ExamplePath("p3l2a1t1.vct")));
  // Three points, two lines and one polygon remain, in section order, so the polygon is at index
  // 5. The checks here guard that index and make sure that the example really has a second ring to
  // carry through.
  ASSERT_EQ(original.size(), 6u);
  ASSERT_EQ(original[5].rings.size(), 2u);
  EXPECT_EQ(ThroughMge(ExamplePath("p3l2a1t1.vct"), dir), original);
}

TEST(MgeRoundTrip, PolygonsOfTopologyBecomeClosedRings) {
  ScratchDir dir;
  // The example with plain coordinates supplies the expected lake for the one whose polygons are
  // built from lines.
  std::vector<VctFeature> flat = ReadVctFeatures(ExamplePath("p3l2a1t1.vct"));
  std::vector<VctFeature> got = ThroughMge(ExamplePath("topo_p3l5a1t1.vct"), dir);
  auto lake = std::find_if(got.begin(), got.end(),
                           [](const VctFeature& f) { return f.section == kSectionPolygon; });
  ASSERT_NE(lake, got.end());
  const VctFeature& want = flat[5];
  ASSERT_EQ(want.section, kSectionPolygon);
  EXPECT_EQ(lake->x, want.x);
  EXPECT_EQ(lake->y, want.y);
  ASSERT_EQ(lake->rings.size(), 2u);
  // Lines 101 and 102 meet once; line 103 runs backwards.
  EXPECT_EQ(lake->rings[0], want.rings[0]);
  std::vector<double> reversed;
  // Walks the ring from its end in x, y pairs, with i just past the pair being copied. For four
  // points i is 8, 6, 4, 2, which copies the numbers at 6 and 7 first and those at 0 and 1 last.
  // Stopping at 2 keeps the unsigned index from going below zero.
  for (std::size_t i = want.rings[1].size(); i >= 2; i -= 2) {
    reversed.push_back(want.rings[1][i - 2]);
    reversed.push_back(want.rings[1][i - 1]);
  }
  EXPECT_EQ(lake->rings[1], reversed);
  EXPECT_EQ(lake->values, want.values);
}

// Rings stored open, a one-point ring and a repeated first point still come back as the rings
// they were, each closed.
TEST(MgeRoundTrip, OpenAndRepeatedPointRingsComeBackClosed) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"),
            "HeadBegin\nDataMark: CNSDTF-VCT\nTopo: 0\nHeadEnd\n"
            "FeatureCodeBegin\nA,A,Polygon,0,A,0\nFeatureCodeEnd\n"
            "TableStructureBegin\nA,0\nTableStructureEnd\n"
            "PolygonBegin\n1\nA\nA\n0.5,0.5\n"
            "4\n0,0\n0,0\n1,0\n0,1\n"
            "1\n7,7\n"
            "3\n2,2\n3,2\n2,3\n"
            "0\n\nPolygonEnd\n");
  std::vector<VctFeature> got = ThroughMge(dir.File("in.vct"), dir);
  ASSERT_EQ(got.size(), 1u);
  // A data record has no mark between rings: a ring ends where its first point comes again. The
  // doubled 0,0 would therefore end the first ring after two points, so it must come through as
  // one. The single point 7,7 is written twice to close its ring, and 2,2 is added again after
  // 2,3.
  EXPECT_EQ(got[0].rings, (std::vector<std::vector<double>>{
                              {0, 0, 1, 0, 0, 1, 0, 0}, {7, 7, 7, 7}, {2, 2, 3, 2, 2, 3, 2, 2}}));
  EXPECT_EQ(got[0].x, 0.5);
}

// A record holds one point list: curves as polylines that follow them, a composite line as
// its lines' points one after the other (the junction once), rings built from the lines.
TEST(MgeRoundTrip, CurvesAndLineIdsComeOutResolved) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), test::kCurvesAndLineIdsVct);
  const std::string target = dir.File("out.txt");
  // Runs the program itself instead of ThroughMge, because the warning checked next is part of the
  // command's output.
  test::CommandResult run = RunVecconv("'" + dir.File("in.vct") + "' '" + target + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(target + test::kUnknownLinesWarning), std::string::npos) << run.output;

  ASSERT_EQ(RunVecconv("'" + target + "' '" + dir.File("back.vct") + "'").exitCode, 0);
  std::vector<VctFeature> got = ReadVctFeatures(dir.File("back.vct"));
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].xy, (std::vector<double>{0, 0, 10, 0}));
  test::ExpectCircleOfLine3(got[2].xy);
  test::ExpectEllipseOfLine4(got[3].xy);
  EXPECT_EQ(got[4].xy, (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 0}));
  EXPECT_EQ(got[5].rings, (std::vector<std::vector<double>>{{0, 0, 10, 0, 10, 10, 0, 0}}));
  EXPECT_EQ(got[5].x, 7);
  ASSERT_EQ(got[6].rings.size(), 1u);
  // The polygon's ring is checked with the same helper as the line it is built from, so both must
  // follow the circle in the same way.
  test::ExpectCircleOfLine3(got[6].rings[0]);
}

// Directory targets take one file per layer.
bool IsDirectoryFormat(FormatCode code) {
  return code == FormatCode::Mif || code == FormatCode::Shape;
}

// Gives a path such as from_mge.e00 for a single file, or an existing directory such as
// from_mge_shp for a directory format. The directory is made here, before the command runs.
std::string TargetFor(const ScratchDir& dir, FormatCode code, const std::string& stem) {
  std::string tag(FormatTag(code));
  if (IsDirectoryFormat(code)) {
    std::filesystem::create_directories(dir.File(stem + "_" + tag));
    return dir.File(stem + "_" + tag);
  }
  return dir.File(stem + "." + tag);
}

// A readable file of the format at target: the target itself, or for a directory target the
// file of the point layer.
std::string SourceIn(const std::string& target, FormatCode code) {
  if (!IsDirectoryFormat(code)) return target;
  std::string ext = "." + std::string(FormatTag(code));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    std::string name = entry.path().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // Only the lower-case copy is compared, while the name is kept as it is on disk, so the file
    // can be opened where case matters.
    if (lower.size() > ext.size() && lower.ends_with(ext)) files.push_back(name);
  }
  // Directory iteration has no fixed order; sorting makes the choice the same on each run.
  std::sort(files.begin(), files.end());
  return files.empty() ? target : files.front();
}

TEST(MgeCommandLine, ConvertsToAndFromEveryRegisteredFormat) {
  ScratchDir dir;
  std::string mge = dir.File("set.txt");
  auto toMge = RunVecconv("'" + ExamplePath("p3l2a1t1.vct") + "' '" + mge + "'");
  ASSERT_EQ(toMge.exitCode, 0) << toMge.output;
  auto toVct = RunVecconv("'" + mge + "' '" + dir.File("set.vct") + "'");
  ASSERT_EQ(toVct.exitCode, 0) << toVct.output;
  EXPECT_EQ(ReadVctFeatures(dir.File("set.vct")),
            WithoutAnnotations(ReadVctFeatures(ExamplePath("p3l2a1t1.vct"))));

  for (const ExportEntry& e : Exporters()) {
    // MGE to MGE is left out, and Unknown is no format to write.
    if (e.code == FormatCode::Unknown || e.code == FormatCode::Mge) continue;
    std::string tag(FormatTag(e.code));
    SCOPED_TRACE(tag);
    std::string target = TargetFor(dir, e.code, "from_mge");
    auto out = RunVecconv("-t " + tag + " '" + mge + "' '" + target + "'");
    // E00 needs arc-node topology, which flat sources reach only through the topology builder.
    if (e.code == FormatCode::E00 &&
        out.output.find("topology is not available") != std::string::npos)
      continue;
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // Formats without an importer are tested in one direction only. The way back from VCT needs no
    // second run, as the first command above already made it.
    if (!FindImporter(e.code) || e.code == FormatCode::Vct) continue;
    std::string back = dir.File("back_from_" + tag + ".txt");
    auto in = RunVecconv("-s " + tag + " -t txt '" + SourceIn(target, e.code) + "' '" + back + "'");
    EXPECT_EQ(in.exitCode, 0) << in.output;
    // Formats differ in what they can hold, so only a file with some content is asked for. A
    // missing file makes file_size throw, which also fails the test.
    EXPECT_GT(std::filesystem::file_size(back), 0u);
  }
}

TEST(MgeCommandLine, MissingClassFileOrUnwritableTargetFails) {
  ScratchDir dir;
  // No lonely.CLS is written beside it, so the import has to stop, and without leaving a target
  // file.
  WriteFile(dir.File("lonely.txt"), "P\r\n1 1\r\n\r\n");
  auto missing = RunVecconv("'" + dir.File("lonely.txt") + "' '" + dir.File("out.vct") + "'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("Cant't open input file!"), std::string::npos) << missing.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.vct")));

  auto unwritable =
      RunVecconv("'" + ExamplePath("p3l2a1t1.vct") + "' '" + dir.File("no/such/dir/out.txt") + "'");
  EXPECT_EQ(unwritable.exitCode, 1) << unwritable.output;
}

}  // namespace
}  // namespace vecconv
