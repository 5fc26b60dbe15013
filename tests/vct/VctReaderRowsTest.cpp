// The reader's indexes by id: attribute rows (tables in id order found by a cursor with a sparse
// index, tables out of order through a sorted index on disk) and the line store; small strides
// and runs so that a few rows cross every boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "platform/Pipeline.h"
#include "vct/LineStore.h"
#include "vct/VctReader.h"
#include "vct/VctWriter.h"

namespace vecconv::test {
namespace {

using Row = std::pair<long, std::string>;  // id and values, in file order

struct RowsCase {
  const char* name;
  std::vector<std::vector<Row>> blocks;  // blocks of the one table, in file order
};

std::vector<Row> Range(long from, long to, long step = 1) {
  std::vector<Row> rows;
  for (long id = from; step > 0 ? id <= to : id >= to; id += step)
    rows.push_back({id, "v" + std::to_string(id)});
  return rows;
}

std::vector<Row> Shuffled(std::vector<Row> rows, unsigned seed) {
  std::shuffle(rows.begin(), rows.end(), std::mt19937(seed));
  return rows;
}

// Ids 0..n/3 three times each, the copies told apart by their values.
std::vector<Row> Triplicates(long n, bool shuffle) {
  std::vector<Row> rows;
  for (long i = 0; i < n; ++i) rows.push_back({i / 3, "copy" + std::to_string(i % 3)});
  if (shuffle) {
    // Shuffle the ids but keep the copies of one id in their order: the first must still win.
    std::vector<long> order;
    for (long i = 0; i < n / 3; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    rows.clear();
    for (int copy = 0; copy < 3; ++copy)
      for (long id : order) rows.push_back({id, "copy" + std::to_string(copy)});
  }
  return rows;
}

const RowsCase kRowsCases[] = {
    {"ordered", {Range(1, 100)}},
    {"ordered_with_gaps", {Range(3, 300, 7)}},
    {"ordered_duplicates", {Triplicates(90, false)}},
    {"one_row", {{{5, "only"}}}},
    {"descending", {Range(60, 1, -1)}},
    {"shuffled_larger_than_many_runs", {Shuffled(Range(1, 200), 1)}},
    {"shuffled_duplicates", {Triplicates(90, true)}},
    {"two_blocks", {Range(1, 20), Range(10, 40)}},
    {"negative_and_zero_ids", {Shuffled(Range(-30, 30), 3)}},
};

class VctReaderRows : public ::testing::TestWithParam<RowsCase> {
 protected:
  std::string Write(const RowsCase& c) {
    std::string text =
        "HeadBegin\nDataMark: CNSDTF-VCT\nDim: 2\nTopo: 0\nSeparator: ,\nHeadEnd\n"
        "FeatureCodeBegin\nP1,Towns,Point,0,TA,0\nFeatureCodeEnd\n"
        "TableStructureBegin\nTA,1\nNAME,Char,8\nTableStructureEnd\n"
        "PointBegin\n1\nP1\nTowns\n1\n1,2\nPointEnd\nAttributeBegin\n";
    for (const std::vector<Row>& block : c.blocks) {
      text += "TA\n";
      for (std::size_t i = 0; i < block.size(); ++i) {
        // Blank lines and line ends of both kinds are passed over as the scan does.
        if (i % 17 == 5) text += "\n  \n";
        text +=
            std::to_string(block[i].first) + "," + block[i].second + (i % 5 == 2 ? " \r\n" : "\n");
      }
      text += "TableEnd\n";
    }
    text += "AttributeEnd\n";
    WriteFile(dir_.File("rows.vct"), text);
    return dir_.File("rows.vct");
  }
  ScratchDir dir_;
};

TEST_P(VctReaderRows, FindsTheFirstRowOfEveryIdInAnyOrderOfAsking) {
  const RowsCase& c = GetParam();
  std::vector<Row> all;
  for (const auto& block : c.blocks) all.insert(all.end(), block.begin(), block.end());
  std::vector<Row> expected = all;  // by id, rows of one id in file order
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Row& a, const Row& b) { return a.first < b.first; });
  auto firstOf = [&](long id) -> const Row* {
    auto it = std::lower_bound(expected.begin(), expected.end(), id,
                               [](const Row& r, long v) { return r.first < v; });
    return it != expected.end() && it->first == id ? &*it : nullptr;
  };
  // Every id present and the missing ones around them, asked upwards, downwards and at random.
  std::vector<long> ids;
  for (long id = expected.front().first - 2; id <= expected.back().first + 2; ++id)
    ids.push_back(id);
  std::vector<std::vector<long>> orders = {ids, {ids.rbegin(), ids.rend()}, ids};
  std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(11));

  const std::string path = Write(c);
  const std::string bytes = ReadFile(path);
  const bool ordered = c.blocks.size() == 1 &&
                       std::is_sorted(all.begin(), all.end(),
                                      [](const Row& a, const Row& b) { return a.first < b.first; });
  // Walked ahead by blocks of three rows, the rows are found where FindRow finds them.
  for (bool ahead : {false, true})
    for (RowIndexOptions options :
         {RowIndexOptions{}, RowIndexOptions{4, 16}, RowIndexOptions{1, 1}}) {
      VctReader reader(path, options);
      ASSERT_TRUE(reader.Open());
      reader.WalkRowsAhead(ahead, 3);
      const LayerEntry& layer = reader.layers().at(0);
      std::size_t placed = 0;
      for (const std::vector<long>& order : orders) {
        for (long id : order) {
          std::string_view values;
          VctRowPlace place;
          const Row* want = firstOf(id);
          ASSERT_EQ(ahead ? reader.LocateRow(layer, id, values, place)
                          : reader.FindRow(layer, id, values),
                    want != nullptr)
              << "id " << id << " stride " << options.stride << " ahead " << ahead;
          if (place.offset >= 0) {
            values = std::string_view(bytes).substr(place.offset, place.length);
            ++placed;
          }
          if (want != nullptr) {
            EXPECT_EQ(values, want->second) << "id " << id << " ahead " << ahead;
          }
        }
      }
      // Rows in id order are found by the walk (an id below the last asked as before).
      EXPECT_EQ(placed > 0, ahead && ordered);
      std::vector<Row> visited;
      reader.ForEachRow(layer, [&](long id, std::string_view values) {
        visited.push_back({id, std::string(values)});
      });
      EXPECT_EQ(visited, expected) << "stride " << options.stride;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, VctReaderRows, ::testing::ValuesIn(kRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Features asking in id order beside a long table, and a jump far ahead, read the rows right
// while the walk goes on (the exporters' path).
TEST(VctReaderRowsWalk, RowsFollowTheFeaturesThroughTheExporterRecord) {
  ScratchDir dir;
  std::string text =
      "HeadBegin\nDataMark: CNSDTF-VCT\nDim: 2\nTopo: 0\nSeparator: ,\nHeadEnd\n"
      "FeatureCodeBegin\nP1,Towns,Point,0,TA,0\nFeatureCodeEnd\n"
      "TableStructureBegin\nTA,2\nNAME,Char,8\nN,Integer,6\nTableStructureEnd\n"
      "PointBegin\n";
  std::string rows = "AttributeBegin\nTA\n";
  for (long id = 1; id <= 2000; ++id) {
    if (id % 3 != 0) text += std::to_string(id) + "\nP1\nTowns\n1\n1,2\n";
    if (id % 7 != 0)
      rows += std::to_string(id) + ",n" + std::to_string(id) + "," + std::to_string(id * 2) + "\n";
  }
  text += "PointEnd\n" + rows + "TableEnd\nAttributeEnd\n";
  WriteFile(dir.File("walk.vct"), text);
  VctReader reader(dir.File("walk.vct"), RowIndexOptions{16, 64});
  ASSERT_TRUE(reader.Open());
  VctRecord record;
  std::vector<unsigned char> bytes;
  long found = 0;
  while (reader.Next(record)) {
    const LayerEntry& layer = reader.layers()[record.layer];
    bool has = reader.ReadRecord(layer, record.id, bytes);
    ASSERT_EQ(has, record.id % 7 != 0) << record.id;
    if (!has) continue;
    ++found;
    RecordView view(&layer.fields, &layer.layout, bytes.data());
    EXPECT_EQ(view.Text(0), "n" + std::to_string(record.id));
    EXPECT_EQ(view.Integer(1), record.id * 2);
  }
  EXPECT_EQ(found, 2000 - 2000 / 3 - 2000 / 7 + 2000 / 21);
}

// Lines in id order and out of it, sorted in many runs: the first line of an id wins, a
// negative reference finds its line, an unknown id none.
TEST(LineStoreIndex, FindsTheFirstLineOfEveryIdWhateverTheOrderAdded) {
  for (bool shuffled : {false, true}) {
    ScratchDir dir;
    LineStore store(dir.File("coords.bin"), 7);
    std::vector<long> ids;
    for (long id = 1; id <= 500; ++id)
      for (int copy = 0; copy < (id % 50 == 0 ? 2 : 1); ++copy) ids.push_back(id * 2);
    if (shuffled) std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
    std::vector<int> added(1001, 0);
    for (long id : ids) {
      StoredLine line;
      line.id = id;
      line.lineType = 1 + added[id]++;  // the copy, to tell the first from the second
      line.coords.assign(static_cast<std::size_t>(id % 5) * 2, static_cast<double>(id));
      line.fromNode = id + 1;
      line.rightPolygon = -id;
      store.Add(line);
    }
    store.Finish();
    for (long id = -1001; id <= 1001; ++id) {
      StoredLine line;
      long key = id < 0 ? -id : id;
      bool known = key > 0 && key % 2 == 0;
      ASSERT_EQ(store.Find(id, line), known) << id << (shuffled ? " shuffled" : "");
      if (!known) continue;
      EXPECT_EQ(line.id, key);
      EXPECT_EQ(line.lineType, 1);
      EXPECT_EQ(line.coords, std::vector<double>(static_cast<std::size_t>(key % 5) * 2, key));
      EXPECT_EQ(line.fromNode, key + 1);
      EXPECT_EQ(line.rightPolygon, -key);
    }
  }
}

// A hub this process has written is read from what its writer knew, a copy of it (or the file
// changed since) by a scan: both give the same rows and lines. The head grows at Finish, so the
// writer's offsets move with it. Written by blocks on worker threads or on the caller's thread,
// the writer knows the same places.
class VctReaderWrittenHub : public ::testing::TestWithParam<bool> {};

TEST_P(VctReaderWrittenHub, ReadsTheSameWithAndWithoutTheWritersLayout) {
  const bool pipelined = GetParam();
  SetConversionThreads(pipelined ? 4 : 1);
  struct Restore {
    ~Restore() { SetConversionThreads(0); }
  } restore;
  constexpr long kCount = 3000;  // more calls than one block holds
  ScratchDir dir;
  const std::string path = dir.File("hub.vct");
  std::vector<LayerEntry> layers(3);
  const char* codes[] = {"ROADS", "TOWNS", "LAKES"};
  for (int i = 0; i < 3; ++i) {
    layers[i].code = layers[i].name = layers[i].tableName = codes[i];
    layers[i].kind = kKindLine;
    FieldDef f;
    f.name = "NAME";
    f.type = 'C';
    f.width = f.outputWidth = 12;
    layers[i].fields = {f};
  }
  std::vector<const LayerEntry*> list = {&layers[0], &layers[1], &layers[2]};
  {
    VctWriter::Options options;
    options.pipelined = pipelined;
    VctWriter writer(path, options);
    VctHeader head = VctHeader::ForImporter();
    writer.WriteHead(head);
    writer.WriteLayers(list);
    writer.BeginSection(kSectionLine);
    for (long id = 1; id <= kCount; ++id) {
      double xy[] = {double(id), 1.0, double(id), 2.0};
      writer.WriteLine(layers[0], id, 1, xy);
    }
    writer.EndSection();
    auto table = [&](const LayerEntry& layer, const std::vector<long>& ids) {
      writer.BeginTable(layer);
      for (long id : ids) {
        writer.BeginRow(id);
        writer.RowText(layer.code + std::to_string(id));
        writer.EndRow();
      }
      writer.EndTable();
    };
    std::vector<long> ordered, shuffled;
    for (long id = 1; id <= kCount; ++id) ordered.push_back(id % 4 == 0 ? id - 1 : id);
    shuffled = ordered;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
    table(layers[0], ordered);
    table(layers[1], shuffled);
    table(layers[2], {1, 2, 3});
    table(layers[2], {2, 5});
    head.minX = -123456789012.25;  // a longer bounds line: the head is written again
    head.maxX = 123456789012.25;
    writer.Finish(head);
  }
  std::filesystem::copy_file(path, dir.File("copy.vct"));

  struct Seen {
    std::vector<std::string> rows;
    std::vector<std::string> lines;
  };
  auto read = [&](const std::string& file) {
    Seen seen;
    VctReader reader(file);
    EXPECT_TRUE(reader.Open());
    for (const LayerEntry& layer : reader.layers()) {
      for (long id = 0; id <= kCount + 1; ++id) {
        std::string_view values;
        seen.rows.push_back(reader.FindRow(layer, id, values) ? std::string(values) : "-");
      }
      reader.ForEachRow(layer, [&](long id, std::string_view values) {
        seen.rows.push_back(std::to_string(id) + ":" + std::string(values));
      });
    }
    StoredLine line;
    for (long id = kCount - 2; id <= kCount + 1; ++id)
      seen.lines.push_back(reader.FindLine(id, line) ? std::to_string(line.coords.at(0)) : "-");
    return seen;
  };
  ASSERT_NE(RecallHubLayout(path), nullptr);
  Seen known = read(path);
  Seen scanned = read(dir.File("copy.vct"));
  EXPECT_EQ(known.rows, scanned.rows);
  EXPECT_EQ(known.lines, scanned.lines);
  EXPECT_EQ(known.rows.at(3), "ROADS3");
  EXPECT_EQ(known.rows.at(4), "-");  // the row of id 4 says 3
  EXPECT_EQ(known.lines.at(0), std::to_string(double(kCount - 2)));

  // The file changed (a line more before the rows): what the writer knew no longer holds.
  std::string text = ReadFile(path);
  text.insert(text.find("AttributeBegin"), "\r\n");
  WriteFile(path, text);
  Seen changed = read(path);
  EXPECT_EQ(changed.rows, scanned.rows);
}

INSTANTIATE_TEST_SUITE_P(Writers, VctReaderWrittenHub, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByBlocks" : "InLine"; });

}  // namespace
}  // namespace vecconv::test
