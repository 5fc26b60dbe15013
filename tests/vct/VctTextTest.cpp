// The VCT line reader (next non-blank line, trimmed) and the value splitter.
#include "vct/VctText.h"

#include <gtest/gtest.h>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

struct SplitCase {
  const char* text;
  char delimiter;
  std::vector<std::string> values;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, ValuesUpToEachDelimiterUntrimmed) {
  SplitToken tok(GetParam().text, GetParam().delimiter);
  std::vector<std::string> got;
  std::string_view v;
  while (tok.Next(v)) got.emplace_back(v);
  EXPECT_EQ(got, GetParam().values) << GetParam().text;
}

const SplitCase kSplits[] = {
    {"1, 2", ',', {"1", " 2"}}, {"a,,b", ',', {"a", "", "b"}},
    {"abc,", ',', {"abc"}},     {"", ',', {}},
    {",x", ',', {"", "x"}},     {"id;a b;c", ';', {"id", "a b", "c"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitTest, ::testing::ValuesIn(kSplits));

TEST(VctLineReader, SkipsBlankLinesTrimsAndSignalsTheEnd) {
  ScratchDir dir;
  WriteFile(dir.File("f"), "\r\n  \t\n  HeadBegin \r\n\n\tx y\t\nlast");
  VctLineReader r(dir.File("f"));
  EXPECT_EQ(r.ReadLine(), "HeadBegin");
  EXPECT_EQ(r.ReadLine(), "x y");
  EXPECT_EQ(r.ReadLine(), "last");
  EXPECT_FALSE(r.eof());
  EXPECT_EQ(r.ReadLine(), "");
  EXPECT_TRUE(r.eof());
}

TEST(VctLineReader, MarkersCompareTheirLengthWithoutCase) {
  EXPECT_TRUE(IsMarker("pointbegin", marker::kPointBegin));
  EXPECT_TRUE(IsMarker("LINEENDX", marker::kLineEnd));
  EXPECT_FALSE(IsMarker("PointBegi", marker::kPointBegin));
}

}  // namespace
}  // namespace vecconv::test
