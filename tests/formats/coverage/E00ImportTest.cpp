// E00 files through the coverage into the hub: layers, topology, labels, texts, regions and
// attribute rows; compressed files; damaged files; the private workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "CoverageTestUtil.h"
#include "app/Driver.h"
#include "app/FormatCode.h"
#include "formats/coverage/CoverageWriter.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"

namespace vecconv::test {
namespace {

// The hub of an E00 file, read back.
struct Hub {
  ScratchDir dir;
  std::vector<LayerEntry> layers;
  std::vector<VctRecord> records;
  std::map<long, std::string> rows;  // id -> attribute values
  std::string text;

  explicit Hub(const std::string& e00Path) {
    std::string vct = dir.File("out.vct");
    E00Importer importer(e00Path, vct);
    importer.PrepareLayers();
    importer.WriteVct();
    text = ReadFile(vct);
    VctReader reader(vct);
    reader.Open();
    layers = reader.layers();
    VctRecord r;
    while (reader.Next(r)) {
      records.push_back(r);
      std::string_view values;
      if (r.layer >= 0 && reader.FindRow(layers[r.layer], r.id, values))
        rows[r.id] = std::string(values);
    }
  }
  std::vector<const VctRecord*> Of(int section) const {
    std::vector<const VctRecord*> out;
    for (const VctRecord& r : records)
      if (r.section == section) out.push_back(&r);
    return out;
  }
  const LayerEntry* Layer(const std::string& code) const {
    for (const LayerEntry& l : layers)
      if (l.code == code) return &l;
    return nullptr;
  }
};

std::string Fixture(const std::string& name) {
  return DataPath("e00/" + name + ".e00");
}

class E00Square : public testing::TestWithParam<const char*> {};

// The square: arcs with nodes and polygons, the two halves and the island with their labels
// and PAT rows, every item type, the projection and the bounds.
TEST_P(E00Square, ArcsPolygonsLabelsAndRows) {
  ScratchDir dir;
  std::string path = dir.File("square.e00");  // the same coverage name for every copy
  std::filesystem::copy_file(Fixture(GetParam()), path);
  Hub hub(path);
  ASSERT_EQ(hub.layers.size(), 2u);
  const LayerEntry* lines = hub.Layer("squareL");
  const LayerEntry* polygons = hub.Layer("squareS");
  ASSERT_TRUE(lines && polygons);
  EXPECT_EQ(lines->kind, kKindLine);
  EXPECT_EQ(polygons->kind, kKindPolygon);
  std::vector<std::string> fields;
  for (const FieldDef& f : polygons->fields) fields.push_back(f.name + ":" + f.type);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].substr(fields[0].size() - 5), "_ID:I");  // avcexport names it after the cover
  fields.erase(fields.begin());
  EXPECT_EQ(fields, (std::vector<std::string>{"NAME:C", "A2ND_CODE:I", "VALUE:F", "WHEN:D"}));

  auto arcs = hub.Of(kSectionLine);
  ASSERT_EQ(arcs.size(), 4u);
  const long base = 2 * 16777216;  // the PAT is the second attribute table
  EXPECT_EQ(arcs[0]->id, 1);
  EXPECT_EQ(arcs[0]->coords, (std::vector<double>{5, 0, 5, 10}));
  EXPECT_EQ(arcs[0]->fromNode, 1);
  EXPECT_EQ(arcs[0]->toNode, 2);
  EXPECT_EQ(arcs[0]->leftPolygon, base + 2);
  EXPECT_EQ(arcs[0]->rightPolygon, base + 3);
  EXPECT_EQ(arcs[1]->rightPolygon, 0);  // the outside
  EXPECT_EQ(arcs[3]->coords.size(), 10u);
  EXPECT_EQ(hub.rows[1], "1");  // the AAT item after the cover number

  auto polys = hub.Of(kSectionPolygon);
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[0]->id, base + 2);
  EXPECT_EQ(polys[0]->arcIds, (std::vector<long>{-1, -2}));
  EXPECT_EQ(polys[1]->arcIds, (std::vector<long>{1, -3, 0, -4}));
  EXPECT_EQ(polys[2]->arcIds, (std::vector<long>{4}));
  EXPECT_DOUBLE_EQ(polys[1]->x, 9);
  EXPECT_DOUBLE_EQ(polys[2]->x, 7.5);
  EXPECT_EQ(hub.rows[base + 2], "1,West      ,12,12.500000,19990131");
  EXPECT_EQ(hub.rows[base + 3], "2,East      ,-7,-3.250000,20010704");
  EXPECT_EQ(hub.rows[base + 4], "3,Island    ,0,1000.000000,20200229");

  EXPECT_NE(hub.text.find("Unit: M"), std::string::npos);
  EXPECT_NE(hub.text.find("Projection: UTM"), std::string::npos);
  EXPECT_NE(hub.text.find("Spheroid: KRASOVSKY"), std::string::npos);
  EXPECT_NE(hub.text.find("MaxX:       10.000"), std::string::npos);
}

// Single and double precision, and e00conv's two compression levels of the single file.
INSTANTIATE_TEST_SUITE_P(Copies, E00Square,
                         testing::Values("square", "squared", "square_full", "square_partial"),
                         [](const auto& info) { return std::string(info.param); });

TEST(E00Import, CompressedCopiesGiveTheSameHub) {
  ScratchDir dir;
  std::string hubs[3];
  const char* names[] = {"square", "square_full", "square_partial"};
  for (int i = 0; i < 3; ++i) {
    std::string path = dir.File(std::to_string(i) + "/square.e00");
    MakeDirectory(dir.File(std::to_string(i)));
    std::filesystem::copy_file(Fixture(names[i]), path);
    hubs[i] = Hub(path).text;
  }
  EXPECT_EQ(hubs[1], hubs[0]);
  EXPECT_EQ(hubs[2], hubs[0]);
}

// TX6 texts without a TAT: an annotation layer of their own, anchored at the second point and
// turned towards the third.
TEST(E00Import, TextsWithAnchorAndAngle) {
  Hub hub(Fixture("texts"));
  const LayerEntry* texts = hub.Layer("texts_A");
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->kind, kKindAnnotation);  // the hub has no kind 6; the table is empty
  EXPECT_TRUE(hub.Layer("texts_L"));
  auto notes = hub.Of(kSectionAnnotation);
  ASSERT_EQ(notes.size(), 3u);
  const double expected[3][3] = {{1, 1, 0}, {2, 3, 0}, {1, 1, 90}};
  const char* strings[] = {"Main St", "Two points", "North Road"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(notes[i]->annotation.text, strings[i]);
    ASSERT_EQ(notes[i]->annotation.anchors.size(), 3u);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(notes[i]->annotation.anchors[j], expected[i][j], 1e-6) << i << " " << j;
    EXPECT_DOUBLE_EQ(notes[i]->annotation.charHeight, 2.5);
  }
}

// A text table of a TX7 subclass (its cover number first, as this system's E00 export writes
// it) gives that subclass a layer with attributes; the other subclass's texts go to the layer
// of texts without a table.
TEST(E00Import, SubclassTextTables) {
  std::string end = StringPrintf("%10d%10d%10d%10d%10d%10d%10d\n", -1, 0, 0, 0, 0, 0, 0);
  std::string tat = StringPrintf("%-32sXX%4d%4d%4d%10d\n", "T.TATROADS", 3, 3, 18, 2);
  const char* items[] = {"ROADS#", "ROADS-ID", "NAME"};
  const int widths[] = {4, 4, 10}, types[] = {5, 5, 2};
  for (int i = 0; i < 3; ++i)
    tat += StringPrintf("%-16s%3d-1%4d4-1%4d%2d%2d0-1  -1  -1-1%16s%4d-\n", items[i], widths[i],
                        1 + 4 * i, widths[i], -1, types[i], "", i + 1);
  tat += StringPrintf("%11d%11d%-10s\n%11d%11d%-10s\n", 1, 7, "Main", 2, 8, "Side");
  ScratchDir dir;
  WriteFile(dir.File("t.e00"),
            E00("TX7  2\nROADS\n" + Tx7Record(1, "main st", false) + Tx7Record(2, "side st", true) +
                end + "RIVERS\n" + Tx7Record(1, "river", false) + end + "JABBERWOCKY\n" +
                "IFO  2\n" + tat + "EOI\nEOS\n"));
  Hub hub(dir.File("t.e00"));
  ASSERT_EQ(hub.layers.size(), 2u);
  EXPECT_EQ(hub.layers[0].code, "ROADSA");
  EXPECT_EQ(hub.layers[1].code, "t_A");
  auto notes = hub.Of(kSectionAnnotation);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]->annotation.text, "main st");
  EXPECT_EQ(hub.rows[notes[0]->id].substr(0, 6), "7,Main");
  EXPECT_EQ(hub.rows[notes[1]->id].substr(0, 6), "8,Side");
  EXPECT_NEAR(notes[1]->annotation.anchors[2], 90, 1e-9);
  EXPECT_EQ(notes[2]->annotation.text, "river");
  EXPECT_EQ(notes[2]->code, "t_A");
}

TEST(E00Import, RegionSubclassBecomesAPolygonLayer) {
  Hub hub(Fixture("regions"));
  const LayerEntry* halves = hub.Layer("HALVESS");
  ASSERT_TRUE(halves);
  EXPECT_EQ(halves->kind, kKindPolygon);
  EXPECT_EQ(halves->topology, 0);
  std::vector<std::vector<long>> lists;
  for (const VctRecord* r : hub.Of(kSectionPolygon))
    if (r->code == "HALVESS") {
      lists.push_back(r->arcIds);
      EXPECT_NE(hub.rows[r->id].find(r->arcIds[0] < 0 ? "WEST" : "EAST"), std::string::npos);
    }
  EXPECT_EQ(lists, (std::vector<std::vector<long>>{{-1, -2}, {1, -3}}));
}

std::string ArcsE00() {
  return "ARC  2\n"
         "         1         1         1         2         0         0         2\n"
         " 0.0 0.0 1.0 1.0\n"
         "        -1         0         0         0         0         0         0\n";
}

std::string PatTable(int rows) {
  std::string t = StringPrintf("%-32sXX%4d%4d%4d%10d\n", "T.PAT", 5, 5, 20, rows);
  const char* names[] = {"AREA", "PERIMETER", "T#", "T-ID", "KIND"};
  const int types[] = {6, 6, 5, 5, 3};
  for (int i = 0; i < 5; ++i)
    t += StringPrintf("%-16s%3d-1%4d4-1%4d%2d%2d0-1  -1  -1-1%16s%4d-\n", names[i], 4, 1 + 4 * i, 5,
                      -1, types[i], "", i + 1);
  for (int r = 1; r <= rows; ++r)
    t += StringPrintf("%14s%14s%11d%11d%4d\n", "0.0000000E+00", "0.0000000E+00", r, 10 + r, 7 * r);
  return t;
}

// Coverages without some of their parts.
TEST(E00Import, PartialCoverages) {
  std::string labels =
      "LAB  2\n"
      "         1         0 1.0 2.0\n 0.0 0.0 0.0 0.0\n"
      "         2         0 3.0 4.0\n 0.0 0.0 0.0 0.0\n"
      "        -1         0 0.0 0.0\n";
  ScratchDir dir;
  // Labels and a PAT without PAL: points; the arcs without an AAT get a line layer of their
  // own, and so do arcs in a coverage without any INFO table.
  WriteFile(dir.File("pts.e00"), E00(ArcsE00() + labels + "IFO  2\n" + PatTable(2) + "EOI\nEOS\n"));
  Hub points(dir.File("pts.e00"));
  ASSERT_EQ(points.layers.size(), 2u);
  EXPECT_EQ(points.layers[0].code, "ptsP");
  EXPECT_EQ(points.layers[0].kind, kKindPoint);
  EXPECT_EQ(points.layers[1].code, "pts_L");
  auto pts = points.Of(kSectionPoint);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_DOUBLE_EQ(pts[1]->x, 3);
  EXPECT_EQ(points.rows[pts[1]->id], "12,14");
  // The free text of a LOG section is no section head, even where a line looks like one.
  WriteFile(dir.File("arcs.e00"), E00("LOG  2\nARC  2\nhistory~\nEOL\n" + ArcsE00() + "EOS\n"));
  Hub arcs(dir.File("arcs.e00"));
  ASSERT_EQ(arcs.layers.size(), 1u);
  EXPECT_EQ(arcs.layers[0].code, "arcs_L");
  EXPECT_EQ(arcs.Of(kSectionLine).size(), 1u);
}

// A label belongs to the polygon it names, whatever the order of the LAB section.
TEST(E00Import, LabelsGoToThePolygonTheyName) {
  std::string e00 = E00(ArcsE00() +
                        "LAB  2\n"
                        "         1         3 3.0 3.5\n 0.0 0.0 0.0 0.0\n"
                        "         2         2 2.0 2.5\n 0.0 0.0 0.0 0.0\n"
                        "        -1         0 0.0 0.0\n"
                        "PAL  2\n"
                        "         1 0.0 0.0 1.0 1.0\n         1         1         2\n"
                        "         1 0.0 0.0 1.0 1.0\n         1         1         1\n"
                        "         1 0.0 0.0 1.0 1.0\n        -1         2         1\n"
                        "        -1         0         0         0         0         0         0\n"
                        "IFO  2\n" +
                        PatTable(3) + "EOI\nEOS\n");
  ScratchDir dir;
  WriteFile(dir.File("lab.e00"), e00);
  Hub hub(dir.File("lab.e00"));
  auto polys = hub.Of(kSectionPolygon);
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_DOUBLE_EQ(polys[0]->x, 2.0);
  EXPECT_DOUBLE_EQ(polys[0]->y, 2.5);
  EXPECT_DOUBLE_EQ(polys[1]->x, 3.0);
  EXPECT_EQ(hub.rows[polys[1]->id], "13,21");
}

struct RepairCase {
  const char* name;
  std::vector<long> arcs, repaired;
};

// Arc sides: (right, left) of each arc followed forward; polygon 2 is the ring's polygon.
const std::map<long, std::pair<long, long>> kSides = {{5, {2, 1}}, {7, {1, 2}}, {8, {2, 1}},
                                                      {9, {3, 1}}, {4, {2, 3}}, {6, {2, 4}}};

const RepairCase kRepairCases[] = {
    {"reversed_run", {5, 7, -8, 9}, {5, 8, -7, 9}},
    {"in_order", {5, 4, 6}, {5, 4, 6}},
    {"run_open_at_end_dropped", {5, 7}, {5, 7}},
    {"separator_starts_new_ring", {5, 0, 0, 7, 9}, {5, 0, 0, 7, 9}},
    {"leading_zeros", {0, 5, 7, -8, 9}, {0, 5, 8, -7, 9}},
};

class ArcListRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(ArcListRepair, ReversesRunsAgainstTheRing) {
  std::vector<long> arcs = GetParam().arcs;
  CoverageImporter::RepairArcList(arcs, [](long e) {
    auto s = kSides.at(std::labs(e));
    return e > 0 ? s : std::pair<long, long>(s.second, s.first);
  });
  EXPECT_EQ(arcs, GetParam().repaired);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArcListRepair, testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged and cut files stop with the file and line; the workspace goes with the importer.
TEST(E00Import, DamagedFilesAreErrorsAndLeaveNothingBehind) {
  ScratchDir temp, dir;
  std::string square = ReadFile(Fixture("square"));
  const std::pair<const char*, std::string> cases[] = {
      {"not_e00", "hello\n"},
      {"cut_in_arcs", square.substr(0, 300)},
      {"cut_in_table", square.substr(0, square.size() - 400)},
      {"no_eos", square.substr(0, square.rfind("EOS"))},
      {"letters_for_numbers", E00("ARC  2\n         1         1 x\nEOS\n")},
      {"negative_vertex_count", E00("ARC  2\n         1         1         1         2         0 "
                                    "        0        -5\nEOS\n")},
      {"cut_compressed", ReadFile(Fixture("square_full")).substr(0, 1000)},
  };
  const char* old = std::getenv("TEMP");
  std::string saved = old ? old : "";
  setenv("TEMP", temp.path().c_str(), 1);
  for (const auto& [name, bytes] : cases) {
    WriteFile(dir.File("bad.e00"), bytes);
    try {
      E00Importer importer(dir.File("bad.e00"), dir.File("out.vct"));
      ADD_FAILURE() << name;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.file(), dir.File("bad.e00")) << name;
      EXPECT_GT(e.line(), 0) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << name;
  }
  {
    E00Importer importer(Fixture("square"), dir.File("out.vct"));
    EXPECT_FALSE(std::filesystem::is_empty(temp.path()));
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  if (old)
    setenv("TEMP", saved.c_str(), 1);
  else
    unsetenv("TEMP");
}

// The numbers of ARC and LAB sections and of long INFO tables are turned into binary on
// workers: the same files as on one thread (single and double precision, every item type,
// records over two lines), and the same first error, even where a later one is met sooner.
TEST(E00Import, NumbersOnWorkersGiveTheSameCoverage) {
  std::string square = ReadFile(Fixture("square"));
  const std::string head = "SQUARE.PAT                      XX   8   8  48         4\n";
  const std::size_t at = square.find(head);
  ASSERT_NE(at, std::string::npos);
  std::size_t rows = at + head.size() - 1;
  for (int i = 0; i < 8; ++i) rows = square.find('\n', rows + 1);  // the item definitions
  const std::size_t end = square.find("EOI", rows);
  const std::string records = square.substr(rows + 1, end - rows - 1);
  std::string longTable = square.substr(0, at) +
                          "SQUARE.PAT                      XX   8   8  48      4400\n" +
                          square.substr(at + head.size(), rows + 1 - at - head.size());
  for (int i = 0; i < 1100; ++i) longTable += records;  // 4400 records: three blocks
  longTable += square.substr(end);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string lastVertex = " 7.0000000E+00 4.0000000E+00\n        -1";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // a part of the first error's message, or null
  };
  const Case cases[] = {
      {"square", square, nullptr},
      {"double", ReadFile(Fixture("squared")), nullptr},
      // Lines not laid out as writers do: read a number at a time, with the same values.
      {"double_loose",
       replaced(replaced(ReadFile(Fixture("squared")),
                         " 5.00000000000000E+00 1.00000000000000E+01\n         2",
                         "5.00000000000000E+00   1.0000000000000E+01 \n         2"),
                " 0.00000000000000E+00 1.00000000000000E+01",
                "-0.00000000000000E+00-1.00000000000000E+101"),
       nullptr},
      // A line of the writers' width that is not laid out as they do.
      {"letter_in_vertex_line",
       replaced(ReadFile(Fixture("squared")),
                " 5.00000000000000E+00 1.00000000000000E+01\n         2",
                " 5.00000000000000E+00 1.00000000000000E+0x\n         2"),
       "expected an integer in the ARC"},
      // A line holds more reals than the arc has left: the rest are the next arc's head.
      {"reals_spill_over",
       replaced(square, "         4         4         3         3         3         4         5",
                "         4         4         3         3         3         4         3"),
       "expected an integer in the ARC"},
      {"compressed", ReadFile(Fixture("square_full")), nullptr},
      {"long_table", longTable, nullptr},
      {"cut_table", longTable.substr(0, longTable.size() - 2000), "ends inside the records"},
      {"cut_arc", square.substr(0, square.find(lastVertex) + 15), "ends inside the ARC"},
      {"huge_then_cut",
       replaced(square, "4.0000000E+00 7.0000000E+00", "4.0E+999 7.0000000E+00")
           .substr(0, square.find(lastVertex) + 15),
       "out of range in the ARC"},
      {"huge_label",
       replaced(square, " 9.0000000E+00 5.0000000E+00 9", " 9.0E+999 5.0000000E+00 9"),
       "out of range in the LAB"},
      {"letters_in_label", replaced(square, " 7.5000000E+00 5.0000000E+00 7", " 7.5000000E+00 x.0"),
       "expected a number in the LAB"},
      // Heads of the writers' width whose integer fields are not laid out as theirs: a field
      // holding two numbers shifts the numbers after it (here into a failing label and into an
      // arc of other vertices); negative values and fields that touch read as they stand.
      {"label_field_holds_two",
       replaced(square, "         2         3 9.0", "         2       3 3 9.0"),
       "expected an integer in the LAB"},
      {"arc_field_holds_two",
       replaced(square, "         1         1         1         2         2         3         2",
                "         1         1         1       2 2         3         2"),
       nullptr},
      {"negative_and_touching_heads",
       replaced(replaced(square,
                         "         1         1         1         2         2         3         2",
                         "         1        -1         1         2         2         3         2"),
                "         3         4 7.5", "        12-000000004 7.5"),
       nullptr},
  };
  ForceE00WorkersForTesting(true);
  struct Restore {
    ~Restore() {
      ForceE00WorkersForTesting(false);
      SetConversionThreads(0);
    }
  } restore;
  for (const auto& [name, bytes, error] : cases) {
    ScratchDir dir;
    WriteFile(dir.File("in.e00"), bytes);
    // One thread, two (no workers) and eight: the coverage, the hub and the first error.
    constexpr int kThreads[] = {1, 2, 8};
    std::map<std::string, std::string> files[3];
    std::string failures[3], hubs[3];
    for (int run = 0; run < 3; ++run) {
      SetConversionThreads(kThreads[run]);
      const std::string out = dir.File("run" + std::to_string(run));
      std::filesystem::create_directories(out + "/square");
      std::filesystem::create_directories(out + "/info");
      try {
        UnpackE00(dir.File("in.e00"), out + "/square", out + "/info");
      } catch (const FormatError& e) {
        failures[run] = std::to_string(e.line()) + " " + e.what();
      }
      for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        if (entry.is_regular_file())
          files[run][entry.path().lexically_relative(out).string()] = ReadFile(entry.path());
      if (failures[run].empty()) hubs[run] = Hub(dir.File("in.e00")).text;
    }
    for (int run = 1; run < 3; ++run) {
      EXPECT_EQ(failures[0], failures[run]) << name << " threads " << kThreads[run];
      EXPECT_TRUE(hubs[0] == hubs[run]) << name << " threads " << kThreads[run];
    }
    if (error != nullptr) {
      EXPECT_NE(failures[0].find(error), std::string::npos) << name << ": " << failures[0];
      continue;
    }
    EXPECT_EQ(failures[0], "") << name;
    EXPECT_FALSE(hubs[0].empty()) << name;
    for (int run = 1; run < 3; ++run) {
      EXPECT_EQ(files[0].size(), files[run].size()) << name;
      for (const auto& [file, content] : files[0])
        EXPECT_TRUE(files[run][file] == content) << name << " " << file;
    }
  }
}

// From the command line: exit code 1 with the place, and no target.
TEST(E00Import, CommandLineReportsDamage) {
  ScratchDir dir;
  WriteFile(dir.File("cut.e00"), ReadFile(Fixture("square")).substr(0, 700));
  CommandResult r = RunVecconv("'" + dir.File("cut.e00") + "' '" + dir.File("out.vct") + "'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cut.e00:"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.vct")));
  r = RunVecconv("'" + Fixture("square_full") + "' '" + dir.File("out.mif") + "' -t mif");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
}  // namespace vecconv::test
