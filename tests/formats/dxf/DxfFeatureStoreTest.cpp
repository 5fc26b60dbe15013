// The feature store between the DXF reader's pass and the delivery of its layers: records come
// back stream by stream in the order they were added, whether they stayed in memory or went
// through the work file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/dxf/DxfFeatureStore.h"

namespace vecconv::dxf {
namespace {

std::string Record(std::size_t stream, std::size_t n, bool big) {
  // Sizes from empty to past the window the store reads through, so records cross its ends.
  const std::size_t large = n % 1940 == 0 ? 5 << 20 : 1 << 20;
  std::size_t size = big && n % 97 == 0 ? large + 3 * n : (n * 37) % 300;
  std::string r(size, static_cast<char>('a' + stream));
  r += std::to_string(n);
  return r;
}

std::vector<std::string> ReadStream(FeatureStore& store, std::size_t stream) {
  std::vector<std::string> out;
  store.Rewind(stream);
  std::string_view record;
  while (store.Next(record)) out.emplace_back(record);
  return out;
}

TEST(DxfFeatureStore, StreamsComeBackInOrderInMemoryAndThroughTheWorkFile) {
  struct Case {
    const char* name;
    std::size_t budget;
    std::size_t records;
    bool spills;  // and big records
  };
  for (const Case& c : {Case{"in_memory", std::size_t(1) << 30, 300, false},
                        Case{"small_budget", std::size_t(64) << 10, 3000, true}}) {
    SCOPED_TRACE(c.name);
    FeatureStore store(c.budget);
    std::vector<std::vector<std::string>> expected(5);
    std::size_t maxHeld = 0;
    for (std::size_t n = 0; n < c.records; ++n) {
      const std::size_t stream = (n * 7) % 5 == 4 ? 4 : n % 3;  // stream 3 stays empty
      std::string r = Record(stream, n, c.spills);
      store.Add(stream, r);
      expected[stream].push_back(r);
      maxHeld = std::max(maxHeld, store.heldBytes());
    }
    // About 40 MiB went in: memory stays near the budget plus a feature or two.
    if (c.spills) {
      EXPECT_LT(maxHeld, std::size_t(8) << 20);
    }
    EXPECT_EQ(store.usesWorkFile(), c.spills);
    // Twice each, and out of order: a stream can be read again.
    for (std::size_t stream : {2, 0, 4, 3, 1, 7, 0}) {
      std::vector<std::string> got = ReadStream(store, stream);
      const std::vector<std::string> none;
      const std::vector<std::string>& want = stream < expected.size() ? expected[stream] : none;
      ASSERT_EQ(got.size(), want.size()) << stream;
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << stream << " " << i;
    }
    store.Clear();
    EXPECT_FALSE(store.usesWorkFile());
    EXPECT_TRUE(ReadStream(store, 0).empty());
  }
}

}  // namespace
}  // namespace vecconv::dxf
