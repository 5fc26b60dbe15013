// MIF number runs: numbers across lines and separators, words that end a run, held lines.
#include "formats/mif/MifReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

std::vector<double> NumberRun(mif::MifLineReader& reader) {
  std::vector<double> values;
  double v = 0;
  while (reader.Number(v)) values.push_back(v);
  return values;
}

TEST(MifLineReader, NumbersRunAcrossLinesUntilAWord) {
  ScratchDir dir;
  WriteFile(dir.File("a.mif"),
            "1 2\n 3,(4)\r\n-5.25 +6 7e1 8x .5 -0.000001\n\n"
            "Pen (1,2,0)\n"
            "9 word 10\n"
            "11 123456789012345678901 0.1234567890123456789\n");
  mif::MifLineReader reader;
  reader.Open(dir.File("a.mif"));
  ASSERT_TRUE(reader.NextLine());
  EXPECT_EQ(NumberRun(reader), (std::vector<double>{1, 2, 3, 4, -5.25, 6, 70, 8, 0.5, -0.000001}));
  // The line that stopped the run is given back whole.
  ASSERT_TRUE(reader.NextLine());
  EXPECT_EQ(reader.FirstToken(), "Pen");
  double v = 0;
  ASSERT_TRUE(reader.Number(v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(reader.Number(v));
  ASSERT_TRUE(reader.Number(v));
  EXPECT_EQ(v, 0);
  // A word inside a line ends the run; the rest of that line is no data.
  EXPECT_EQ(NumberRun(reader), (std::vector<double>{9}));
  EXPECT_EQ(NumberRun(reader),
            (std::vector<double>{11, std::strtod("123456789012345678901", nullptr),
                                 std::strtod("0.1234567890123456789", nullptr)}));
  EXPECT_FALSE(reader.NextLine());
}

}  // namespace
}  // namespace vecconv::test
