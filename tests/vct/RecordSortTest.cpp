// The external sort of work files: every run size gives the order of an in-memory sort, ties in
// the input's order, by key (signed) and by an order with a prefix that leaves ties to `less`,
// into a file or only to the caller.
#include "vct/RecordSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/TextFile.h"

namespace vecconv::test {
namespace {

// key, tag (the record's place in the input), word: 24 bytes.
struct Record {
  std::int64_t key;
  std::uint64_t tag, word;
};
constexpr std::size_t kSize = 24;

std::vector<Record> Records(std::size_t count) {
  std::mt19937_64 random(7);
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; ++i) {
    // Few keys, negative ones among them: many ties, across runs.
    records.push_back({static_cast<std::int64_t>(random() % 9) - 4, i, random() % 5});
  }
  return records;
}

void Write(const std::string& path, const std::vector<Record>& records) {
  OutputFile out(path);
  for (const Record& r : records) {
    unsigned char b[kSize];
    StoreRecordKey(b, r.key);
    StoreU64Le(b + 8, r.tag);
    StoreU64Le(b + 16, r.word);
    out.Write(b, kSize);
  }
  out.Close();
}

std::vector<Record> Read(const std::string& path) {
  std::string bytes = ReadFile(path);
  std::vector<Record> records;
  for (std::size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
    auto b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    records.push_back({RecordKey(b), LoadU64Le(b + 8), LoadU64Le(b + 16)});
  }
  return records;
}

bool Same(const Record& a, const Record& b) {
  return a.key == b.key && a.tag == b.tag && a.word == b.word;
}

// f throws a FileError whose text holds `text`.
template <typename F>
void ExpectFileError(F&& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

class RecordSort : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordSort, AsInMemory) {
  ScratchDir dir;
  const std::vector<Record> input = Records(500);
  Write(dir.File("in"), input);
  const std::size_t runRecords = GetParam();

  std::vector<Record> byKey = input;
  std::stable_sort(byKey.begin(), byKey.end(),
                   [](const Record& a, const Record& b) { return a.key < b.key; });
  std::vector<std::int64_t> seen;
  SortRecordFileByKey(dir.File("in"), dir.File("by-key"), kSize, runRecords,
                      [&](std::int64_t index, const unsigned char* r) {
                        EXPECT_EQ(index, static_cast<std::int64_t>(seen.size()));
                        seen.push_back(RecordKey(r));
                      });
  std::vector<Record> got = Read(dir.File("by-key"));
  ASSERT_EQ(got.size(), byKey.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), byKey.begin(), Same));
  EXPECT_EQ(seen.size(), input.size());

  // By the word (the prefix), then the key descending: ties of both keep the input's order.
  std::vector<Record> byWord = input;
  std::stable_sort(byWord.begin(), byWord.end(), [](const Record& a, const Record& b) {
    return a.word != b.word ? a.word < b.word : a.key > b.key;
  });
  SortRecordFileBy(
      dir.File("in"), dir.File("by-word"), kSize, runRecords,
      [](const unsigned char* a, const unsigned char* b) {
        return LoadU64Le(a + 16) == LoadU64Le(b + 16) && RecordKey(a) > RecordKey(b);
      },
      [](const unsigned char* r) { return LoadU64Le(r + 16); },
      [](std::int64_t, const unsigned char*) {});
  got = Read(dir.File("by-word"));
  ASSERT_EQ(got.size(), byWord.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), byWord.begin(), Same));
  // The runs' file is gone once merged.
  EXPECT_FALSE(std::filesystem::exists(dir.File("by-word.runs")));

  // Without a target the records only go to `visit`, in the same order.
  std::vector<Record> visited;
  SortRecordFileByKey(dir.File("in"), "", kSize, runRecords,
                      [&](std::int64_t, const unsigned char* r) {
                        visited.push_back({RecordKey(r), LoadU64Le(r + 8), LoadU64Le(r + 16)});
                      });
  ASSERT_EQ(visited.size(), byKey.size());
  EXPECT_TRUE(std::equal(visited.begin(), visited.end(), byKey.begin(), Same));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// One record a run, a few, all in one run, and room to spare.
INSTANTIATE_TEST_SUITE_P(Runs, RecordSort, ::testing::Values(1, 7, 1000, 100000));

// Keys 0 to n - 1 in a shuffled order come back in key order, read twice, with buckets of one
// record (each its own block), of a few, and one bucket for all; the file is gone afterwards.
TEST_P(RecordSort, DenseKeysInKeyOrder) {
  ScratchDir dir;
  const std::size_t count = 500;
  std::vector<std::uint64_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(3));
  {
    DenseRecordFile file(dir.File("dense"), kSize, count, GetParam() * kSize);
    unsigned char b[kSize] = {};
    for (std::uint64_t key : keys) {
      StoreRecordKey(b, static_cast<std::int64_t>(key));
      StoreU64Le(b + 8, key * 3);
      file.Write(b);
    }
    file.Close();
    for (int pass = 0; pass < 2; ++pass) {
      DenseRecordFile::Reader in(file);
      for (std::uint64_t key = 0; key < count; ++key) {
        const unsigned char* r = in.Take();
        ASSERT_EQ(RecordKey(r), static_cast<std::int64_t>(key));
        ASSERT_EQ(LoadU64Le(r + 8), key * 3);
      }
      ExpectFileError([&] { in.Take(); }, "ends early");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("dense")));
}

// Groups of equal leading 16 bytes (key and word here), with a bucket per record, buckets of a
// few groups, and one bucket for all, from a file and from records made as they are dealt out,
// at once or in pieces on threads: each record once, each group whole and in the order of the
// input, the work files gone afterwards.
TEST_P(RecordSort, GroupsWholeInInputOrder) {
  ScratchDir dir;
  const std::vector<Record> input = Records(500);
  // The records from `first` to `end`.
  auto fillRange = [&](std::size_t first, std::size_t end, auto&& add) {
    for (std::size_t i = first; i < end; ++i) {
      const Record& r = input[i];
      unsigned char b[kSize];
      StoreRecordKey(b, r.key);
      StoreU64Le(b + 8, r.word);
      StoreU64Le(b + 16, r.tag);
      add(static_cast<const unsigned char*>(b));
    }
  };
  auto fill = [&](auto&& add) { fillRange(0, input.size(), add); };
  // Three pieces, the last one empty.
  auto fillPart = [&](std::size_t part, auto&& add) {
    const std::size_t cuts[] = {0, 123, input.size(), input.size()};
    fillRange(cuts[part], cuts[part + 1], add);
  };
  {
    OutputFile out(dir.File("in"));
    fill([&](const unsigned char* b) { out.Write(b, kSize); });
    out.Close();
  }
  for (const char* way : {"from a file", "made", "made in pieces"}) {
    SCOPED_TRACE(way);
    const std::string from = way;
    std::set<std::pair<std::int64_t, std::uint64_t>> keys;
    std::vector<bool> seen(input.size());
    {
      std::unique_ptr<RecordGroups> groups;
      if (from == "made")
        groups = std::make_unique<RecordGroups>(input.size(), dir.File("groups"), kSize,
                                                GetParam() * kSize, fill);
      else if (from == "made in pieces")
        groups = std::make_unique<RecordGroups>(input.size(), dir.File("groups"), kSize,
                                                GetParam() * kSize, 3, fillPart);
      else
        groups = std::make_unique<RecordGroups>(dir.File("in"), dir.File("groups"), kSize,
                                                GetParam() * kSize);
      std::vector<const unsigned char*> group;
      while (groups->Next(group)) {
        ASSERT_FALSE(group.empty());
        const auto key = std::make_pair(RecordKey(group[0]), LoadU64Le(group[0] + 8));
        EXPECT_TRUE(keys.insert(key).second) << "a group split in two";
        std::uint64_t previous = 0;
        for (const unsigned char* r : group) {
          EXPECT_EQ(std::make_pair(RecordKey(r), LoadU64Le(r + 8)), key);
          const std::uint64_t tag = LoadU64Le(r + 16);
          ASSERT_LT(tag, input.size());
          EXPECT_FALSE(seen[tag]);
          EXPECT_TRUE(r == group[0] || tag > previous) << "out of the input's order";
          seen[tag] = true;
          previous = tag;
        }
      }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(input.size()));
    EXPECT_FALSE(std::filesystem::exists(dir.File("groups")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("groups1")));
  }
}

// Keys out of range, missing or given twice are errors of the work file, not wrong records.
TEST(DenseRecordFile, BadKeys) {
  ScratchDir dir;
  unsigned char b[kSize] = {};
  auto write = [&](DenseRecordFile& file, std::int64_t key) {
    StoreRecordKey(b, key);
    file.Write(b);
  };
  {
    DenseRecordFile file(dir.File("range"), kSize, 3, kSize);
    ExpectFileError([&] { write(file, 3); }, "record key 3 is not below 3");
  }
  {
    DenseRecordFile file(dir.File("missing"), kSize, 3, kSize);
    write(file, 0);
    write(file, 2);
    ExpectFileError([&] { file.Close(); }, "2 records for 3 keys");
  }
  DenseRecordFile file(dir.File("twice"), kSize, 3, 2 * kSize);
  for (std::int64_t key : {1, 1, 2}) write(file, key);
  file.Close();
  DenseRecordFile::Reader in(file);
  ExpectFileError([&] { in.Take(); }, "record key 1 came twice");
}

}  // namespace
}  // namespace vecconv::test
