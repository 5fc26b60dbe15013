// The runs of feature records a hub's writer records equal the runs a reader's scan finds, on
// the caller's thread and on worker threads, whatever the layers' order in the sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "TestUtil.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"
#include "vct/VctWriter.h"

namespace vecconv::test {
namespace {

struct RunsCase {
  const char* name;
  bool pipelined;
  int topo;
};

class VctReaderRuns : public ::testing::TestWithParam<RunsCase> {};

// A layer with a single integer field. The same text serves as code, name and table name, so
// layers are told apart by their code alone.
LayerEntry Layer(const char* code, GeometryKind kind) {
  LayerEntry layer;
  layer.code = layer.name = layer.tableName = code;
  layer.kind = kind;
  FieldDef f;
  f.name = "N";
  f.type = 'I';
  layer.fields = {f};
  return layer;
}

// Puts every compared member of a run into one text. Two runs are equal only if offset, line,
// section, layer, count, unknown line types and greatest id all agree, and a failure prints them
// readably.
std::string Describe(const VctFeatureRun& r) {
  return std::to_string(r.position.offset) + "@" + std::to_string(r.position.line) + " s" +
         std::to_string(r.position.section) + " l" + std::to_string(r.layer) + " n" +
         std::to_string(r.count) + " u" + std::to_string(r.unknownLineTypes) + " m" +
         std::to_string(r.maxId);
}

// Writes one hub with many short runs in all four sections, then takes the runs twice: from what
// the writer remembered for the path, and from a scan of a copy that has no such memory. Both
// lists must be equal.
TEST_P(VctReaderRuns, TheWritersRunsAreTheScansRuns) {
  const RunsCase c = GetParam();
  SetConversionThreads(c.pipelined ? 4 : 1);
  // Resets the thread setting when the test ends, also when an ASSERT leaves it early, so that the
  // next case does not inherit it.
  struct Restore {
    ~Restore() { SetConversionThreads(0); }
  } restore;
  ScratchDir dir;
  const std::string path = dir.File("hub.vct");
  // Codes that differ only in case are told apart; "Wells" finds "WELLS" without regard to case;
  // a code with the separator is quoted; "TABLE" has no geometry; "STRAY" is not listed.
  std::vector<LayerEntry> layers = {Layer("roads", kKindLine),      Layer("ROADS", kKindLine),
                                    Layer("WELLS", kKindPoint),     Layer("a,b", kKindPoint),
                                    Layer("LAKES", kKindPolygon),   Layer("TABLE", kKindTable),
                                    Layer("NOTES", kKindAnnotation)};
  // These two are written to but never put in the list, so the reader has to resolve their codes
  // against the listed layers.
  LayerEntry wells = Layer("Wells", kKindPoint), stray = Layer("STRAY", kKindPoint);
  std::vector<const LayerEntry*> list;
  // The list points into the vector, which must not grow from here on.
  for (const LayerEntry& l : layers) list.push_back(&l);
  // One counter for all sections, so ids keep rising from points through annotations, apart from
  // the high ones mixed into the points.
  long id = 0;
  {
    VctWriter::Options options;
    options.pipelined = c.pipelined;
    VctWriter writer(path, options);
    VctHeader head = VctHeader::ForImporter();
    head.topo = c.topo;
    writer.WriteHead(head);
    writer.WriteLayers(list);
    writer.BeginSection(kSectionPoint);
    // More records than one block holds, in runs of varying length.
    for (long i = 0; i < 6000; ++i) {
      // Each seven records give three WELLS, two "a,b", one Wells and one STRAY. The stray keeps
      // the Wells record from joining the WELLS records of the next seven.
      const LayerEntry* l = i % 7 < 3    ? &layers[2]
                            : i % 7 < 5  ? &layers[3]
                            : i % 7 == 5 ? &wells
                                         : &stray;
      if (i % 500 == 17) l = &layers[5];  // a record of the table-only layer's code
      // Ids out of order now and then: a run's greatest is not always its last.
      const long pointId = i % 97 == 5 ? 900000 - i : ++id;
      writer.WriteTypedPoint(*l, pointId, i % 11 == 0 ? 3 : 1, double(i), 2.0, 3.0, 4.0);
    }
    writer.EndSection();
    writer.BeginSection(kSectionLine);
    for (long i = 0; i < 3000; ++i) {
      // Three lines of "roads", then three of "ROADS", and so on: 1000 runs that would melt into
      // one if case were ignored here.
      const LayerEntry& l = layers[(i / 3) % 2];
      double xy[] = {double(i), 1.0, double(i) + 1, 2.0};
      if (i % 13 == 0) {
        long parts[] = {1, -2};
        writer.WriteComposedLine(l, ++id, parts);
      } else {
        // The line type changes inside runs: 7 first at i = 17, 0 first at i = 19, otherwise 2.
        // The count of unknown line types is part of each run, so writer and scan must judge every
        // type alike.
        writer.WriteLine(l, ++id, i % 17 == 0 ? 7 : i % 19 == 0 ? 0 : 2, xy);
      }
    }
    writer.EndSection();
    writer.BeginSection(kSectionPolygon);
    for (long i = 0; i < 500; ++i) {
      std::vector<std::vector<double>> rings = {{0, 0, 1, 0, 1, 1, 0, 0}};
      long lineIds[] = {1, 2, 0, -3};
      // Four LAKES and then one stray, so runs of an unlisted code occur among the polygons too.
      writer.WritePolygon(i % 5 == 4 ? stray : layers[4], ++id, 0.5, 0.5, rings, lineIds);
    }
    writer.EndSection();
    writer.BeginSection(kSectionAnnotation);
    for (long i = 0; i < 300; ++i) {
      Annotation a;
      a.fontName = "F";
      // Odd records have an empty text and every third has no anchors; i = 3 has neither. The scan
      // has to step over each of these shapes without losing its place.
      a.text = i % 2 ? "" : "text";
      if (i % 3) a.anchors = {1, 2, 0};
      // Every fourth annotation carries the code of a point layer, so a run's layer cannot be
      // inferred from its section.
      writer.WriteAnnotation(i % 4 == 3 ? layers[2] : layers[6], ++id, a);
    }
    writer.EndSection();
    writer.BeginTable(layers[5]);
    writer.BeginRow(1);
    writer.RowInteger(5);
    writer.EndRow();
    writer.EndTable();
    writer.Finish(head);
  }
  // The layout is recalled by path. The copy has the same bytes under another path, so its runs
  // come from a scan.
  std::filesystem::copy_file(path, dir.File("copy.vct"));
  std::shared_ptr<const HubLayout> known = RecallHubLayout(path);
  ASSERT_NE(known, nullptr);
  ASSERT_TRUE(known->runsKnown);

  auto runsOf = [&](const std::string& file, long& unknown) {
    VctReader reader(file);
    std::vector<VctFeatureRun> runs;
    EXPECT_TRUE(reader.OpenWithRuns(runs));
    unknown = reader.unknownCodeCount();
    std::vector<std::string> described;
    long total = 0;
    for (const VctFeatureRun& run : runs) {
      described.push_back(Describe(run));
      total += run.count;
      // Every run reads back as it says.
      reader.Seek(run.position);
      VctRecord record;
      for (long i = 0; i < run.count; ++i) {
        EXPECT_TRUE(reader.Next(record, false));
        EXPECT_EQ(record.layer, run.layer) << Describe(run);
        EXPECT_EQ(record.section, run.position.section) << Describe(run);
      }
    }
    // Records of unlisted codes count as well: the runs together must cover all 9800 records
    // written.
    EXPECT_EQ(total, 6000 + 3000 + 500 + 300);
    return described;
  };
  long unknownKnown = 0, unknownScanned = 0;
  std::vector<std::string> fromWriter = runsOf(path, unknownKnown);
  std::vector<std::string> fromScan = runsOf(dir.File("copy.vct"), unknownScanned);
  EXPECT_EQ(fromWriter, fromScan);
  EXPECT_EQ(unknownKnown, unknownScanned);
  // Keeps the comparison above from passing with two zeros; the STRAY records guarantee some
  // unknown codes.
  EXPECT_GT(unknownScanned, 0);
  // The line section alone gives 3000 / 3 = 1000 runs and the points add more, so a lower number
  // means that runs were merged.
  EXPECT_GT(fromScan.size(), 1000u);
}

// Both ways of writing are crossed with topology 0 and 2, since the topology changes the records
// and with them the offsets and line numbers of the runs.
const RunsCase kRunsCases[] = {{"InLine", false, 0},
                               {"ByBlocks", true, 0},
                               {"ByBlocksTopo2", true, 2},
                               {"InLineTopo2", false, 2}};

INSTANTIATE_TEST_SUITE_P(Writers, VctReaderRuns, ::testing::ValuesIn(kRunsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vecconv::test
