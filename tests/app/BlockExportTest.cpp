// Exports whose features are formatted on workers by blocks: the bytes, the warnings, the progress
// and the errors of one thread, with blocks of a few features.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "formats/dxf/DxfExporter.h"
#include "formats/e00/Vct2E00.h"
#include "formats/fml/Vct2Fml.h"
#include "formats/generate/GenerateExporter.h"
#include "formats/mge/MgeExporter.h"
#include "formats/mif/MifExporter.h"
#include "formats/nredis/Vct2Nsii.h"
#include "formats/shape/Vct2Shape.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "vct/VctWriter.h"

namespace vecconv::test {
namespace {

// Small blocks and every hub on workers while a test runs; the thread count put back after.
struct SmallBlocks {
  SmallBlocks() { SetFeatureBlockRecordsForTesting(7); }
  ~SmallBlocks() {
    SetFeatureBlockRecordsForTesting(0);
    SetConversionThreads(0);
  }
};

class Recorder : public MessageDisplay {
 public:
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

LayerEntry Layer(std::string code, GeometryKind kind, bool rows) {
  LayerEntry l;
  l.code = l.name = l.tableName = std::move(code);
  l.kind = kind;
  if (!rows) return l;
  FieldDef name;
  name.name = "NAME", name.type = 'C', name.width = name.outputWidth = 12;
  FieldDef value;
  value.name = "V", value.type = 'F', value.width = value.outputWidth = 12;
  value.decimals = value.outputDecimals = 3;
  FieldDef count;
  count.name = "N", count.type = 'I', count.width = count.outputWidth = 8;
  l.fields = {name, value, count};
  return l;
}

// A hub with topology and without extent (MIF takes the extent of the features): points with
// rows (every `noRow`-th without; some too wide for a Shapefile's table), lines of every type,
// composite lines and polygons naming lines (some unknown), texts with rows. `repeated`: polygon
// of that id names a line three times. `kinds`: all of them, or points and lines (or points
// alone) without topology. `order`: the points' rows in the order of their ids, or the points
// out of the order of their rows (which give some ids twice), or their rows out of id order.
enum class Kinds { kAll, kPointsAndLines, kPoints };
enum class Order { kIds, kPointsOutOfOrder, kRowsOutOfOrder };
void WriteHub(const std::string& path, long count, long repeated = -1, long noRow = 4,
              Kinds kinds = Kinds::kAll, Order order = Order::kIds) {
  const bool linesAlone = kinds != Kinds::kAll;
  LayerEntry points = Layer("PT", kKindPoint, true), lines = Layer("LN", kKindLine, false),
             polygons = Layer("PG", kKindPolygon, true), notes = Layer("AN", kKindAnnotation, true);
  const LayerEntry* all[] = {&points, &lines, &polygons, &notes};
  VctWriter w(path);
  VctHeader head = VctHeader::ForImporter();
  head.topo = linesAlone ? 0 : 2;
  head.date = "2024";
  head.minX = head.minY = head.maxX = head.maxY = 0;
  w.WriteHead(head);
  w.WriteLayers(std::span<const LayerEntry* const>(all, kinds == Kinds::kPoints           ? 1
                                                        : kinds == Kinds::kPointsAndLines ? 2
                                                                                          : 4));
  // Runs of 40 ids backwards, those of the second half first.
  std::vector<long> shuffled;
  for (long half : {count / 2, 0L}) {
    const long end = half == 0 ? count / 2 : count;
    for (long from = half; from < end; from += 40)
      for (long id = std::min(from + 40, end); id > from; --id) shuffled.push_back(id);
  }
  w.BeginSection(kSectionPoint);
  w.BeginTable(points);
  for (long i = 1; i <= count; ++i) {
    const long id = order == Order::kPointsOutOfOrder ? shuffled[i - 1] : i;
    // The least x is met as -0 first and as 0 in later blocks: the first one met is kept.
    const double zero = id % 10 == 0 ? 0.0 : -0.0;
    w.WritePoint(points, id, id % 5 == 0 ? zero : id * 0.25, -id / 3.0);
  }
  for (long i = 1; i <= count; ++i) {
    const long id = order == Order::kRowsOutOfOrder ? shuffled[i - 1] : i;
    if (noRow != 0 && id % noRow == 0) continue;
    for (int copy = 0; copy < (order == Order::kPointsOutOfOrder && id % 9 == 0 ? 2 : 1); ++copy) {
      w.BeginRow(id);
      w.RowText(copy == 0 ? "p\"," + std::to_string(id) : "second");
      w.RowReal(id / 7.0);
      w.RowInteger(id % 97 == 0 ? 123456789012 : id * 3);
      w.EndRow();
    }
  }
  w.EndTable();
  w.EndSection();
  if (kinds == Kinds::kPoints) {
    w.Finish(head);
    return;
  }
  w.BeginSection(kSectionLine);
  std::vector<double> xy;
  const long lineCount = 3 * count;
  for (long id = 1; id <= lineCount; ++id) {
    const int type = static_cast<int>(id % 5);  // 1 to 4, and composite lines for 0
    if (type == 0) {
      std::vector<long> ids = {id - 1, -(id - 2), id % 3 == 0 ? 999999 : id - 3};
      if (id % 4 == 0) ids = {999999};  // nothing to write, inside a block
      w.WriteComposedLine(lines, id, ids);
      continue;
    }
    xy.clear();
    const int n = type == 1 ? static_cast<int>(id % 9 + 2) : 3;
    for (int i = 0; i < n; ++i) {
      xy.push_back(id + i * 0.5);
      xy.push_back(i * i * 0.25 - id);
    }
    w.WriteLine(lines, id, type, xy, {id, id + 1, 0, 0});
  }
  w.EndSection();
  if (linesAlone) {
    w.Finish(head);
    return;
  }
  w.BeginSection(kSectionPolygon);
  w.BeginTable(polygons);
  for (long id = 1; id <= count; ++id) {
    std::vector<long> ids = {id, -(id + 1), id + 2, 0, id + 3};
    if (id % 11 == 0) ids.push_back(888888);  // a ring left out
    if (id == repeated) ids = {id, -id, id};
    w.WritePolygon(polygons, id, 0.5, 0.5, {}, ids);
    w.BeginRow(id);
    w.RowText("g" + std::to_string(id));
    w.RowReal(-id * 0.5);
    w.RowInteger(id);
    w.EndRow();
  }
  w.EndTable();
  w.EndSection();
  w.BeginSection(kSectionAnnotation);
  w.BeginTable(notes);
  Annotation a;
  a.fontName = "SimSun";
  a.charHeight = 2;
  a.charWidth = 1;
  for (long id = 1; id <= count / 3; ++id) {
    a.text = "note \"" + std::to_string(id) + "\"";
    a.anchors = {id * 2.0, 1.0 - id, id % 2 == 0 ? 30.0 : 0.0};
    w.WriteAnnotation(notes, id, a);
    w.BeginRow(id);
    w.RowText("n");
    w.RowReal(id);
    w.RowInteger(-id);
    w.EndRow();
  }
  w.EndTable();
  w.EndSection();
  w.Finish(head);
}

struct Result {
  std::string text;  // the error, the files left in the target's folder, the messages
  std::size_t files = 0;
  int progress = 0;
  std::size_t blocksOnWorkers = 0;
};

// The export `run` (which gives the blocks it formatted on workers) into the empty folder
// `folder`.
Result Export(const std::string& folder, int threads, const std::function<std::size_t()>& run) {
  SetConversionThreads(threads);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  Recorder messages;
  ProgressBar bar;
  DisplayScope scope(&bar, &messages);
  SetProgressRange(1 << 30);
  Result result;
  try {
    result.blocksOnWorkers = run();
  } catch (const Error& e) {
    result.text = std::string("error: ") + e.what() + "\n";
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) result.text += file + "\n" + ReadFile(file);
  result.files = files.size();
  for (const std::string& m : messages.texts) result.text += "message: " + m + "\n";
  result.progress = bar.position();
  return result;
}

// The export of `hub` to `name` in the empty folder `folder`.
template <class Exporter>
Result Export(const std::string& hub, const std::string& folder, const std::string& name,
              int threads) {
  return Export(folder, threads, [&] {
    Exporter e(hub, folder + "/" + name);
    EXPECT_EQ(e.ReadVctHeader(), 0);
    e.ReadVctLayers();
    e.ConvertFeatures();
    return e.blocksOnWorkers();
  });
}

// The exports that are no VctExporters (Shapefile, FML, NREDIS, E00), run as the driver's table
// runs them: their blocks counted by the machinery.
struct ShapeExport {};
struct FmlExport {};
struct NredisExport {};
struct E00Export {};

Result CountedExport(const std::string& folder, int threads, const std::function<void()>& run) {
  return Export(folder, threads, [&] {
    const std::size_t before = BlocksFormattedOnWorkers();
    run();
    return BlocksFormattedOnWorkers() - before;
  });
}

// A converter called as a pipeline: its name, the hub and the target.
Result PipelineExport(int (*pipeline)(int, const char* const*), const char* name,
                      const std::string& hub, const std::string& folder, const std::string& target,
                      int threads) {
  return CountedExport(folder, threads, [&] {
    const std::string path = folder + "/" + target;
    const char* argv[] = {name, hub.c_str(), path.c_str()};
    pipeline(3, argv);
  });
}

template <>
Result Export<ShapeExport>(const std::string& hub, const std::string& folder,
                           const std::string& name, int threads) {
  return PipelineExport(Vct2Shape, "VCT2SHAPE", hub, folder, name, threads);
}

template <>
Result Export<FmlExport>(const std::string& hub, const std::string& folder, const std::string& name,
                         int threads) {
  return CountedExport(folder, threads, [&] { WriteFml(hub, folder + "/" + name, FmlOptions()); });
}

template <>
Result Export<NredisExport>(const std::string& hub, const std::string& folder,
                            const std::string& name, int threads) {
  return PipelineExport(Vct2Nsii, "VCT2NSII", hub, folder, name, threads);
}

template <>
Result Export<E00Export>(const std::string& hub, const std::string& folder, const std::string& name,
                         int threads) {
  return PipelineExport(Vct2E00, "VCT2E00", hub, folder, name, threads);
}

// The hub at `from` with point 500's coordinates no number, the reader's error in mid-layer.
void WriteWithBadPoint(const std::string& from, const std::string& to) {
  std::string bytes = ReadFile(from);
  const std::string at = "\r\n500\r\nPT\r\nPT\r\n1\r\n";
  const std::size_t point = bytes.find(at);
  ASSERT_NE(point, std::string::npos);
  bytes.insert(point + at.size(), "nan,");
  WriteFile(to, bytes);
}

template <class Exporter>
void ExpectSameAsOneThread(const std::string& hub, const std::string& folder,
                           const std::string& name, bool fails) {
  const Result one = Export<Exporter>(hub, folder, name, 1);
  EXPECT_EQ(one.blocksOnWorkers, 0u);
  ASSERT_EQ(one.text.rfind("error: ", 0) == 0, fails) << one.text.substr(0, 300);
  EXPECT_EQ(one.files == 0, fails);  // a failed export leaves nothing
  // Two threads: the hub parsed on one, the features formatted on the caller's.
  for (int threads : {2, 3, 8}) {
    const Result many = Export<Exporter>(hub, folder, name, threads);
    EXPECT_TRUE(one.text == many.text) << threads << " threads\n"
                                       << one.text.substr(one.text.size() - 300) << "\n---\n"
                                       << many.text.substr(many.text.size() - 300);
    EXPECT_EQ(one.progress, many.progress) << threads;
    if (threads > 2 && !fails) {
      EXPECT_GT(many.blocksOnWorkers, 100u) << threads << " threads: formatted on workers";
    } else if (threads == 2) {
      EXPECT_EQ(many.blocksOnWorkers, 0u);
    }
  }
}

// Each exporter on the same hub: MIF, DXF, MGE, ARC Generate with its tables (which writes
// the label points alone of polygons given by lines), FML and NREDIS (which writes the
// polygons' lines by id, and the labels and the attributes apart from the blocks).
void ExpectEveryTargetAsOneThread(const std::string& hub, const ScratchDir& dir, bool fails,
                                  bool arcFails, bool nredisFails) {
  {
    SCOPED_TRACE("mif");
    ExpectSameAsOneThread<MifExporter>(hub, dir.File("mif"), "out", fails);
  }
  {
    SCOPED_TRACE("dxf");
    ExpectSameAsOneThread<DxfExporter>(hub, dir.File("dxf"), "out.dxf", fails);
  }
  {
    SCOPED_TRACE("txt");
    ExpectSameAsOneThread<MgeExporter>(hub, dir.File("txt"), "out.txt", fails);
  }
  {
    SCOPED_TRACE("arc");
    ExpectSameAsOneThread<GenerateExporter>(hub, dir.File("arc"), "out.gen", arcFails);
  }
  {
    SCOPED_TRACE("fml");
    ExpectSameAsOneThread<FmlExport>(hub, dir.File("fml"), "out.fml", fails);
  }
  {
    SCOPED_TRACE("nsi");
    ExpectSameAsOneThread<NredisExport>(hub, dir.File("nsi"), "out.nsi", nredisFails);
  }
}

TEST(BlockExport, WorkersWriteTheBytesAndMessagesOfOneThread) {
  SmallBlocks knob;
  ScratchDir dir;
  const std::string hub = dir.File("all.vct");
  WriteHub(hub, 900);
  ExpectEveryTargetAsOneThread(hub, dir, false, false, false);
  // The extent of the features, the least x met as -0 before 0; and the warnings of what was
  // left out, there to compare.
  const std::string one = Export<MifExporter>(hub, dir.File("mif"), "out", 4).text;
  EXPECT_NE(one.find("Bounds (-0.000000,-2699.000000) (2700.000000,6.250000)  "),
            std::string::npos);
  EXPECT_NE(one.find("message: "), std::string::npos) << one.substr(one.size() - 300);
  // The Generate tables' records are made where the features are formatted: their values too
  // wide for a column are counted all the same.
  const std::string arc = Export<GenerateExporter>(hub, dir.File("arc"), "out.gen", 8).text;
  EXPECT_NE(arc.find("7 attribute values were too wide"), std::string::npos)
      << arc.substr(arc.size() - 600);
  // The rows of points out of their order, and rows out of id order, found as one thread finds
  // them: of an id given twice, the first.
  for (Order order : {Order::kPointsOutOfOrder, Order::kRowsOutOfOrder}) {
    SCOPED_TRACE(static_cast<int>(order));
    const std::string shuffled = dir.File("shuffled.vct");
    WriteHub(shuffled, 900, -1, 4, Kinds::kPoints, order);
    ExpectEveryTargetAsOneThread(shuffled, dir, false, false, false);
    const std::string mif = Export<MifExporter>(shuffled, dir.File("mif"), "out", 8).text;
    EXPECT_NE(mif.find("\"p\"\",18\""), std::string::npos);
    EXPECT_EQ(mif.find("second"), std::string::npos);
  }
}

TEST(BlockExport, FirstErrorInTheHubIsTheOneOfOneThread) {
  SmallBlocks knob;
  ScratchDir dir;
  // A polygon naming a line three times, found while its lines are looked up; and a point that
  // is no number, found by the hub's reader, in the middle of the hub.
  const std::string repeated = dir.File("repeated.vct");
  WriteHub(repeated, 900, 450);
  const std::string clean = dir.File("clean.vct");
  WriteHub(clean, 900);
  const std::string bad = dir.File("bad.vct");
  WriteWithBadPoint(clean, bad);
  struct Case {
    std::string hub;
    std::string expected;
    bool arcFails;
    bool nredisFails;  // NREDIS writes the lines a polygon names as ids
  };
  for (const Case& c :
       {Case{repeated, "feature 450: ", false, false},
        Case{bad, "feature 500: a coordinate is not a finite number", true, true}}) {
    SCOPED_TRACE(c.hub);
    const Result mif = Export<MifExporter>(c.hub, dir.File("mif"), "out", 1);
    EXPECT_NE(mif.text.find(c.expected), std::string::npos) << mif.text;
    ExpectEveryTargetAsOneThread(c.hub, dir, true, c.arcFails, c.nredisFails);
  }
  // FML names the line found three times; both name the point that is no number.
  const Result fml = Export<FmlExport>(repeated, dir.File("fml"), "out.fml", 1);
  EXPECT_NE(fml.text.find("error: " + repeated + ": line 450 "), std::string::npos) << fml.text;
  const Result nsi = Export<NredisExport>(bad, dir.File("nsi"), "out.nsi", 1);
  EXPECT_NE(nsi.text.find("feature 500: a coordinate is not a finite number"), std::string::npos)
      << nsi.text;
}

// Lines long enough that the text of a block of them is large (the DXF export writes such text
// on a thread of its own); with `bad`, line 500 has a coordinate that is no number.
void WriteLongLines(const std::string& path, bool bad) {
  LayerEntry lines = Layer("LN", kKindLine, false);
  const LayerEntry* all[] = {&lines};
  {
    VctWriter w(path);
    VctHeader head = VctHeader::ForImporter();
    head.date = "2024";
    w.WriteHead(head);
    w.WriteLayers(all);
    w.BeginSection(kSectionLine);
    std::vector<double> xy(240);
    for (long id = 1; id <= 2100; ++id) {
      for (std::size_t i = 0; i < xy.size(); ++i) xy[i] = id + i * 0.125;
      w.WriteLine(lines, id, 1, xy);
    }
    w.EndSection();
    w.Finish(head);
  }
  if (!bad) return;
  std::string bytes = ReadFile(path);
  const std::string at = "\r\n500\r\nLN\r\nLN\r\n1\r\n120\r\n";
  const std::size_t line = bytes.find(at);
  ASSERT_NE(line, std::string::npos);
  bytes.insert(line + at.size(), "nan,");
  WriteFile(path, bytes);
}

TEST(BlockExport, LargeBlocksGiveTheDxfAndTheFirstErrorOfOneThread) {
  SmallBlocks knob;
  ScratchDir dir;
  for (bool bad : {false, true}) {
    SCOPED_TRACE(bad ? "bad" : "clean");
    const std::string hub = dir.File(bad ? "bad.vct" : "clean.vct");
    WriteLongLines(hub, bad);
    const Result one = Export<DxfExporter>(hub, dir.File("dxf"), "out.dxf", 1);
    EXPECT_EQ(
        one.text.find("feature 500: a coordinate is not a finite number") != std::string::npos, bad)
        << one.text.substr(0, 300);
    for (int threads : {2, 3, 8}) {
      const Result many = Export<DxfExporter>(hub, dir.File("dxf"), "out.dxf", threads);
      EXPECT_TRUE(one.text == many.text) << threads << " threads\n" << many.text.substr(0, 300);
      EXPECT_EQ(one.progress, many.progress) << threads;
      if (threads > 2 && !bad) {
        EXPECT_GT(many.blocksOnWorkers, 10u) << threads;
      }
    }
  }
}

// The Shapefile export writes its layers one after another, each row found by id: every point
// needs one. The same files and messages with blocks of a few features on workers; the first
// error in the hub wins where it stands in the middle of a layer.
TEST(BlockExport, ShapefilesOfWorkersAreTheOnesOfOneThread) {
  SmallBlocks knob;
  ScratchDir dir;
  const std::string clean = dir.File("clean.vct");
  WriteHub(clean, 900, -1, 0);
  {
    SCOPED_TRACE("clean");
    ExpectSameAsOneThread<ShapeExport>(clean, dir.File("shp"), "out", false);
    // What was left out and the values too wide for their column, there to compare.
    const std::string one = Export<ShapeExport>(clean, dir.File("shp"), "out", 8).text;
    EXPECT_NE(one.find("message: " + dir.File("shp") + "/out: 9 attribute values were too wide"),
              std::string::npos)
        << one.substr(one.size() - 600);
    EXPECT_NE(one.find("785 polygon rings and 270 parts of composite lines that name an unknown"),
              std::string::npos);
  }
  for (Order order : {Order::kPointsOutOfOrder, Order::kRowsOutOfOrder}) {
    SCOPED_TRACE(static_cast<int>(order));
    const std::string shuffled = dir.File("shuffled.vct");
    WriteHub(shuffled, 900, -1, 0, Kinds::kPoints, order);
    ExpectSameAsOneThread<ShapeExport>(shuffled, dir.File("shp"), "out", false);
  }
  const std::string repeated = dir.File("repeated.vct");
  WriteHub(repeated, 900, 450, 0);
  const std::string noRow = dir.File("norow.vct");
  WriteHub(noRow, 900, -1, 500);
  const std::string noRowShuffled = dir.File("norow-shuffled.vct");
  WriteHub(noRowShuffled, 900, -1, 500, Kinds::kPoints, Order::kPointsOutOfOrder);
  const std::string bad = dir.File("bad.vct");
  WriteWithBadPoint(clean, bad);
  struct Case {
    std::string hub;
    std::string expected;
  };
  for (const Case& c :
       {Case{repeated, repeated + ": line 450 "}, Case{noRow, "error: File Record is Error!\n"},
        Case{noRowShuffled, "error: File Record is Error!\n"},
        Case{bad, "feature 500: a coordinate is not a finite number"}}) {
    SCOPED_TRACE(c.hub);
    const Result one = Export<ShapeExport>(c.hub, dir.File("shp"), "out", 1);
    EXPECT_NE(one.text.substr(0, one.text.find('\n') + 1).find(c.expected), std::string::npos)
        << one.text.substr(0, 300);
    ExpectSameAsOneThread<ShapeExport>(c.hub, dir.File("shp"), "out", true);
  }
}

// Polylines or points alone, without topology, whose coordinates keep single precision but for
// one of feature `fine` (none for -1): a worker's feature decides the layout of every record.
void WriteSinglePrecision(const std::string& path, long count, long fine, bool points = false) {
  LayerEntry lines = Layer("LN", kKindLine, true);
  if (points) lines = Layer("PT", kKindPoint, true);
  const LayerEntry* all[] = {&lines};
  VctWriter w(path);
  VctHeader head = VctHeader::ForImporter();
  head.topo = 0;
  head.date = "2024";
  w.WriteHead(head);
  w.WriteLayers(std::span<const LayerEntry* const>(all, 1));
  w.BeginSection(points ? kSectionPoint : kSectionLine);
  w.BeginTable(lines);
  std::vector<double> xy;
  for (long id = 1; id <= count; ++id) {
    if (points) {
      w.WritePoint(lines, id, id * 0.25, id == fine ? 12345.678901 : -id * 0.5);
    }
    xy.clear();
    for (long i = 0; i < id % 6 + 2; ++i) {
      xy.push_back(id * 0.25 + i);
      xy.push_back(i % 2 == 0 ? -id * 0.5 : id * 0.125);
    }
    if (id == fine) xy[2] = 12345.678901;
    if (!points) w.WriteLine(lines, id, 1, xy, {});
    w.BeginRow(id);
    w.RowText("l" + std::to_string(id));
    w.RowReal(id / 8.0);
    w.RowInteger(id);
    w.EndRow();
  }
  w.EndTable();
  w.EndSection();
  w.Finish(head);
}

// The E00 export of points and lines takes its records on workers: the same file and warnings
// with blocks of a few features, and the first error in the hub where it stands in the middle of
// the points.
TEST(BlockExport, E00OfWorkersIsTheOneOfOneThread) {
  SmallBlocks knob;
  ScratchDir dir;
  const std::string clean = dir.File("clean.vct");
  WriteHub(clean, 900, -1, 4, Kinds::kPointsAndLines);
  const std::string bad = dir.File("bad.vct");
  WriteWithBadPoint(clean, bad);
  const std::string all = dir.File("all.vct");
  WriteHub(all, 300);
  {
    SCOPED_TRACE("clean");
    ExpectSameAsOneThread<E00Export>(clean, dir.File("e00"), "out.e00", false);
    // The parts of composite lines left out, there to compare; the quoted names kept.
    const std::string one = Export<E00Export>(clean, dir.File("e00"), "out.e00", 8).text;
    EXPECT_NE(one.find("message: "), std::string::npos) << one.substr(one.size() - 300);
    EXPECT_NE(one.find("p\",12"), std::string::npos);
  }
  // Points alone are walked on workers from eight threads on, on the caller's thread below.
  const auto pointsAsOneThread = [&](const std::string& hub) {
    const Result one = Export<E00Export>(hub, dir.File("e00"), "out.e00", 1);
    for (int threads : {2, 3, 8}) {
      const Result many = Export<E00Export>(hub, dir.File("e00"), "out.e00", threads);
      EXPECT_TRUE(one.text == many.text) << threads;
      EXPECT_EQ(one.progress, many.progress) << threads;
      EXPECT_EQ(many.blocksOnWorkers > 100, threads == 8) << threads;
    }
    return one.text;
  };
  // Each walked line's box, length and precision, and each walked point's precision, found on
  // its worker.
  struct Precision {
    bool points;
    long fine;
    const char* head;
  };
  for (const Precision& c :
       {Precision{false, -1, "\nARC  2\n"}, Precision{false, 450, "\nARC  3\n"},
        Precision{true, -1, "\nLAB  2\n"}, Precision{true, 450, "\nLAB  3\n"}}) {
    SCOPED_TRACE(c.head);
    const std::string hub = dir.File("single.vct");
    WriteSinglePrecision(hub, 900, c.fine, c.points);
    std::string one;
    if (c.points) {
      one = pointsAsOneThread(hub);
    } else {
      ExpectSameAsOneThread<E00Export>(hub, dir.File("e00"), "out.e00", false);
      one = Export<E00Export>(hub, dir.File("e00"), "out.e00", 1).text;
    }
    EXPECT_NE(one.find(c.head), std::string::npos) << one.substr(0, 300);
  }
  {
    SCOPED_TRACE("bad");
    const Result one = Export<E00Export>(bad, dir.File("e00"), "out.e00", 1);
    EXPECT_NE(one.text.find("feature 500: a coordinate is not a finite number"), std::string::npos)
        << one.text.substr(0, 300);
    ExpectSameAsOneThread<E00Export>(bad, dir.File("e00"), "out.e00", true);
  }
  // The rows found in the walk on workers and their values laid out there: rows in id order,
  // points out of order (some rows twice), rows out of order.
  struct Walked {
    Kinds kinds;
    Order order;
  };
  for (const Walked& c :
       {Walked{Kinds::kPoints, Order::kIds}, Walked{Kinds::kPoints, Order::kPointsOutOfOrder},
        Walked{Kinds::kPointsAndLines, Order::kPointsOutOfOrder},
        Walked{Kinds::kPointsAndLines, Order::kRowsOutOfOrder}}) {
    SCOPED_TRACE(static_cast<int>(c.order) * 10 + static_cast<int>(c.kinds));
    const std::string hub = dir.File("walked.vct");
    WriteHub(hub, 900, -1, 4, c.kinds, c.order);
    if (c.kinds == Kinds::kPointsAndLines) {
      ExpectSameAsOneThread<E00Export>(hub, dir.File("e00"), "out.e00", false);
    } else {
      pointsAsOneThread(hub);
    }
  }
  // With polygons and texts all of it stays on the caller's thread.
  {
    SCOPED_TRACE("all");
    const Result one = Export<E00Export>(all, dir.File("e00"), "out.e00", 1);
    // The hub with polygons names a line it does not hold: its error is compared too.
    EXPECT_EQ(one.text.rfind("error: ", 0), 0u) << one.text.substr(0, 300);
    for (int threads : {2, 3, 8}) {
      const Result many = Export<E00Export>(all, dir.File("e00"), "out.e00", threads);
      EXPECT_TRUE(one.text == many.text) << threads;
      EXPECT_EQ(one.progress, many.progress) << threads;
      EXPECT_EQ(many.blocksOnWorkers, 0u);
    }
  }
}

}  // namespace
}  // namespace vecconv::test
