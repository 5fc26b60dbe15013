// Conversions on several threads: the hub written by workers and read ahead on a thread holds
// the same bytes and gives the same records and the same errors as on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "TestUtil.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"
#include "vct/VctWriter.h"

namespace vecconv::test {
namespace {

// Restores the thread count of the process when a test ends.
struct Threads {
  explicit Threads(int n) { SetConversionThreads(n); }
  ~Threads() { SetConversionThreads(0); }
};

LayerEntry Layer(std::string code, GeometryKind kind) {
  LayerEntry l;
  l.code = l.name = l.tableName = std::move(code);
  l.kind = kind;
  FieldDef name;
  name.name = "NAME", name.type = 'C', name.width = name.outputWidth = 12;
  FieldDef value;
  value.name = "V", value.type = 'F', value.width = value.outputWidth = 12;
  value.decimals = value.outputDecimals = 3;
  l.fields = {name, value};
  return l;
}

// Writes `count` features of every kind, with rows, and one line longer than a block, then as
// many points without rows (ids from 3 * count + 1), their type changing every 1500 of them; a
// coordinate of feature `badId` is NaN. Returns the file's bytes, or the error's message.
std::string WriteSample(const std::string& path, int threads, long count, long badId = -1) {
  Threads scope(threads);
  LayerEntry points = Layer("PT", kKindPoint), lines = Layer("LN", kKindLine),
             polygons = Layer("PG", kKindPolygon), notes = Layer("AN", kKindAnnotation),
             bare = Layer("PU", kKindPoint);
  const LayerEntry* all[] = {&points, &lines, &polygons, &notes, &bare};
  VctWriter::Options options;
  options.pipelined = true;
  try {
    VctWriter w(path, options);
    VctHeader head = VctHeader::ForImporter();
    head.date = "2024";
    w.WriteHead(head);
    w.WriteLayers(all);
    auto x = [&](long id) {
      return id == badId ? std::numeric_limits<double>::quiet_NaN() : id * 0.25;
    };
    w.BeginSection(kSectionPoint);
    w.BeginTable(points);
    for (long id = 1; id <= count; ++id) {
      w.WritePoint(points, id, x(id), -id / 3.0);
      w.BeginRow(id);
      w.RowText("p\"" + std::to_string(id));
      w.RowReal(id / 7.0);
      w.EndRow();
    }
    w.EndTable();
    for (long id = 3 * count + 1; id <= 4 * count; ++id) {
      const int type = id / 1500 % 3 + 1;
      w.WriteTypedPoint(bare, id, type, x(id), id / 9.0, type == 3 ? id / 11.0 : 0, -1);
    }
    w.EndSection();
    w.BeginSection(kSectionLine);
    std::vector<double> xy;
    for (long id = count + 1; id <= 2 * count + 1; ++id) {
      // The last line has more points than a block holds.
      xy.assign(id == 2 * count + 1 ? 200000 : 2 * (id % 9 + 2), 1.5);
      xy[0] = x(id);
      w.WriteLine(lines, id, 1, xy);
    }
    w.EndSection();
    w.BeginSection(kSectionPolygon);
    std::vector<std::vector<double>> rings = {{0, 0, 1, 0, 1, 1, 0, 0},
                                              {0.2, 0.2, 0.3, 0.2, 0.2, 0.2}};
    for (long id = 1; id <= count; ++id) {
      rings[0][0] = id;
      w.WritePolygon(polygons, id, 0.5, 0.5, rings);
    }
    w.EndSection();
    w.BeginSection(kSectionAnnotation);
    w.BeginTable(notes);
    Annotation a;
    a.fontName = "SimSun";
    a.anchors = {1, 2, 0};
    for (long id = 1; id <= count / 10; ++id) {
      a.text = "note " + std::to_string(id);
      w.WriteAnnotation(notes, id, a);
      w.BeginRow(id);
      w.RowText("n");
      w.RowInteger(id);
      w.EndRow();
    }
    w.EndTable();
    w.EndSection();
    w.Finish(head);
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
  return ReadFile(path);
}

TEST(Pipeline, WorkersWriteTheSameHub) {
  // A hub smaller than a block is written without workers; the others by two and by four.
  for (long count : {5L, 20000L}) {
    ScratchDir dir;
    std::string one = WriteSample(dir.File("1.vct"), 1, count);
    ASSERT_EQ(one.rfind("HeadBegin", 0), 0u);
    for (int threads : {2, 4}) {
      std::string many = WriteSample(dir.File("n.vct"), threads, count);
      EXPECT_TRUE(one == many) << count << " features, " << threads << " threads";
    }
  }
}

TEST(Pipeline, WorkerErrorIsTheOneOfOneThread) {
  // Bad points early, in the middle of a block and near the end, a bad line, and bad points
  // without rows, of the plain and of the two-point type.
  for (long bad : {3L, 9000L, 19999L, 25000L, 61000L, 79999L}) {
    ScratchDir dir;
    std::string one = WriteSample(dir.File("out.vct"), 1, 20000, bad);
    ASSERT_EQ(one.rfind("error: feature " + std::to_string(bad) + " of layer ", 0), 0u) << one;
    std::string many = WriteSample(dir.File("out.vct"), 4, 20000, bad);
    EXPECT_EQ(one, many);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.vct")));
  }
}

// A hub with arc-node topology, a few MiB: lines, and polygons made of them.
void WriteTopologyHub(const std::string& path, long lines) {
  LayerEntry arcs = Layer("LN", kKindLine), polygons = Layer("PG", kKindPolygon);
  const LayerEntry* all[] = {&arcs, &polygons};
  VctWriter w(path);
  VctHeader head = VctHeader::ForImporter();
  head.topo = 2;
  head.date = "2024";
  w.WriteHead(head);
  w.WriteLayers(all);
  w.BeginSection(kSectionLine);
  std::vector<double> xy(40);
  for (long id = 1; id <= lines; ++id) {
    for (std::size_t i = 0; i < xy.size(); ++i) xy[i] = id + i * 0.125;
    w.WriteLine(arcs, id, 1, xy, {id, id + 1, 0, 0});
  }
  w.EndSection();
  w.BeginSection(kSectionPolygon);
  for (long id = 1; id + 2 <= lines; id += 3) {
    std::vector<long> ids = {id, -(id + 1), id + 2};
    w.WritePolygon(polygons, id, 0.5, 0.5, {}, ids);
  }
  w.EndSection();
  w.Finish(head);
}

// Every record as text, with the lines its polygons name looked up while the walk goes on.
// `inBlocks`: taken by NextRecords, five at a time where they are read one by one.
std::string Walk(const std::string& path, int threads, bool parallel = true,
                 bool inBlocks = false) {
  Threads scope(threads);
  VctReader reader(path);
  if (!reader.Open()) return "not a hub";
  std::string out;
  try {
    VctRecordStream records(reader, true, parallel);
    StoredLine line;
    const auto visit = [&](const VctRecord& r) {
      out += std::to_string(r.section) + " " + std::to_string(r.id) + " " + r.code + " " +
             std::to_string(r.coords.size()) + " " + std::to_string(r.fromNode);
      if (!r.coords.empty()) out += " " + std::to_string(r.coords.back());
      for (long id : r.arcIds) {
        if (!reader.FindLine(id, line)) throw Error("line " + std::to_string(id) + " not found");
        out += " " + std::to_string(line.coords[0]);
      }
      out += "\n";
    };
    if (inBlocks) {
      std::vector<VctRecord> some;
      while (std::size_t n = records.NextRecords(some, 5)) {
        for (std::size_t i = 0; i < n; ++i) visit(some[i]);
      }
    } else {
      VctRecord r;
      while (records.Next(r)) visit(r);
    }
  } catch (const Error& e) {
    out += std::string("error: ") + e.what();
  }
  return out + "\nunknown codes: " + std::to_string(reader.unknownCodeCount());
}

// Replaces the `n`-th occurrence (from 1) of `what` in `text`.
void ReplaceNth(std::string& text, const std::string& what, const std::string& with, int n) {
  std::size_t at = std::string::npos;
  for (int i = 0; i < n; ++i) at = text.find(what, at == std::string::npos ? 0 : at + 1);
  ASSERT_NE(at, std::string::npos) << what << " #" << n;
  text.replace(at, what.size(), with);
}

TEST(Pipeline, ReadAheadGivesTheSameRecordsAndErrors) {
  ScratchDir dir;
  const std::string hub = dir.File("topo.vct");
  WriteTopologyHub(hub, 6000);
  ASSERT_GT(std::filesystem::file_size(hub), 2u << 20);  // big enough for the reading thread
  std::string one = Walk(hub, 1);
  ASSERT_EQ(std::count(one.begin(), one.end(), '\n'), 8001);
  // Two threads read ahead; more cut the hub into blocks of many records parsed by workers.
  for (int threads : {2, 4, 15}) EXPECT_TRUE(one == Walk(hub, threads)) << threads;
  EXPECT_TRUE(one == Walk(hub, 4, false));  // read ahead on one thread
  // By blocks: the ones the workers parsed, or a few at a time.
  for (int threads : {1, 2, 15}) EXPECT_TRUE(one == Walk(hub, threads, true, true)) << threads;

  // Cut inside a record of the polygon section: the records before it, then the same error.
  std::string bytes = ReadFile(hub);
  const std::string cut = dir.File("cut.vct");
  WriteFile(cut, bytes.substr(0, bytes.find("PolygonBegin") + 40000));
  one = Walk(cut, 1);
  ASSERT_NE(one.find("error: "), std::string::npos);
  EXPECT_TRUE(one == Walk(cut, 4)) << one.substr(one.size() - 200);
  EXPECT_TRUE(one == Walk(cut, 4, false));
  for (int threads : {1, 2, 4}) EXPECT_TRUE(one == Walk(cut, threads, true, true)) << threads;
}

TEST(Pipeline, ParsedBlocksKeepLineNumbersCodesAndErrors) {
  ScratchDir dir;
  const std::string hub = dir.File("topo.vct");
  WriteTopologyHub(hub, 6000);
  const std::string clean = ReadFile(hub);
  // Blank lines (with and without a CR) early on shift every later line number; some codes
  // name no layer; a coordinate far into the hub is not a number.
  std::string bytes = clean;
  ReplaceNth(bytes, "\r\n7\r\nLN\r\n", "\r\n\r\n  \n\r\n7\r\nLN\r\n", 1);
  for (int n : {10, 900, 4000}) ReplaceNth(bytes, "\r\nLN\r\nLN\r\n", "\r\nXX\r\nLN\r\n", n);
  const std::string bad = dir.File("bad.vct");
  std::string broken = bytes;
  ReplaceNth(broken, "\r\n4500\r\nLN\r\nLN\r\n1\r\n20\r\n",
             "\r\n4500\r\nLN\r\nLN\r\n1\r\n20\r\nnan,", 1);
  WriteFile(bad, broken);
  std::string one = Walk(bad, 1);
  ASSERT_NE(one.find("error: "), std::string::npos);
  ASSERT_NE(one.find("feature 4500: a coordinate is not a finite number"), std::string::npos)
      << one.substr(one.size() - 300);
  ASSERT_NE(one.find("unknown codes: 3"), std::string::npos) << one.substr(one.size() - 120);
  for (int threads : {2, 4, 15}) {
    EXPECT_TRUE(one == Walk(bad, threads)) << threads << one.substr(one.size() - 300);
    EXPECT_TRUE(one == Walk(bad, threads, true, true)) << threads << " by blocks";
  }

  // The whole hub with those codes: the count is the one of one thread.
  const std::string codes = dir.File("codes.vct");
  WriteFile(codes, bytes);
  one = Walk(codes, 1);
  ASSERT_NE(one.find("unknown codes: 3"), std::string::npos) << one.substr(one.size() - 120);
  EXPECT_TRUE(one == Walk(codes, 15));
  EXPECT_TRUE(one == Walk(codes, 15, true, true));
}

TEST(Pipeline, RecordLargerThanABlock) {
  // Every kind of record, and a line of 100000 points, many times what a block holds.
  ScratchDir dir;
  const std::string hub = dir.File("all.vct");
  ASSERT_EQ(WriteSample(hub, 1, 20000).rfind("HeadBegin", 0), 0u);
  std::string one = Walk(hub, 1);
  ASSERT_NE(one.find(" 200000 "), std::string::npos) << one.substr(one.size() - 300);
  EXPECT_TRUE(one == Walk(hub, 15));
}

// Fixed-width rows: the bytes of a row and the columns' places in it, cut on the writer's side.
// Each value is what the caller gave RowText before: NUL bytes as blanks, then quoted as any.
const std::string kFixedRows[] = {
    std::string(" ab\0\0\0\0"
                "12  "
                "\0\0\0\0\0",
                16),                    // NUL padding
    " a\"b   \"x  x,y  ",               // quote inside, leading, separator
    " l\r\nb  1;2 -3.5 ",               // line break, the other separator
    " \xD6\xD0\xCE\xC4  \"\"  \r    ",  // GBK text, quotes only, lone CR
    "                ",                 // blanks only
    " short",                           // a row that ends within its columns
};

std::string WriteFixedRows(const std::string& path, int threads, char separator, bool fixed) {
  Threads scope(threads);
  LayerEntry points = Layer("PT", kKindPoint), notes = Layer("AN", kKindAnnotation);
  const LayerEntry* all[] = {&points, &notes};
  const VctWriter::FixedColumn pointColumns[] = {{1, 6}, {7, 4}, {11, 5}};
  const VctWriter::FixedColumn noteColumns[] = {{1, 3}, {4, 12}, {3, 2}};
  VctWriter::Options options;
  options.pipelined = true;
  VctWriter w(path, options);
  VctHeader head = VctHeader::ForImporter();
  head.date = "2024";
  head.separator = separator;
  w.WriteHead(head);
  w.WriteLayers(all);
  auto row = [&](long id, std::span<const VctWriter::FixedColumn> columns) {
    const std::string& bytes = kFixedRows[id % std::size(kFixedRows)];
    if (fixed) {
      w.WriteFixedRow(id, bytes);
      return;
    }
    w.BeginRow(id);
    for (const VctWriter::FixedColumn& c : columns) {
      std::string value = c.offset < bytes.size() ? bytes.substr(c.offset, c.width) : "";
      std::replace(value.begin(), value.end(), '\0', ' ');
      w.RowText(value);
    }
    w.EndRow();
  };
  // More rows than a block holds; the second table's columns are set while rows of the first
  // may still wait for a worker.
  w.BeginSection(kSectionPoint);
  w.BeginTable(points);
  w.SetFixedColumns(pointColumns);
  for (long id = 1; id <= 9000; ++id) {
    w.WritePoint(points, id, id * 0.5, 1);
    row(id, pointColumns);
  }
  w.EndTable();
  w.EndSection();
  w.BeginSection(kSectionAnnotation);
  w.BeginTable(notes);
  w.SetFixedColumns(noteColumns);
  for (long id = 1; id <= 50; ++id) row(id, noteColumns);
  w.EndTable();
  w.EndSection();
  w.Finish(head);
  return ReadFile(path);
}

TEST(Pipeline, FixedRowsAreTheRowsOfTheirValues) {
  for (char separator : {',', ';'}) {
    ScratchDir dir;
    const std::string expected = WriteFixedRows(dir.File("v.vct"), 1, separator, false);
    ASSERT_NE(expected.find(separator == ',' ? "\r\n7,a\"b   ,\"\"\"x  \",\"x,y  \"\r\n"
                                             : "\r\n7;a\"b   ;\"\"\"x  \";x,y  \r\n"),
              std::string::npos);
    for (int threads : {1, 4}) {
      EXPECT_TRUE(WriteFixedRows(dir.File("f.vct"), threads, separator, true) == expected)
          << separator << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace vecconv::test
