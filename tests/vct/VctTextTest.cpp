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

struct QuoteCase {
  const char* name;
  std::string value;
  std::string written;
};

class AttributeValueTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(AttributeValueTest, WrittenAndReadBack) {
  const QuoteCase& c = GetParam();
  std::string row = "7,";
  AppendAttributeValue(row, c.value, ',');
  row += ",last";
  EXPECT_EQ(row, "7," + c.written + ",last");
  AttributeValues values(row, ',');
  EXPECT_EQ(values.Next(), "7");
  std::string expected = c.value;
  for (char& ch : expected)
    if (ch == '\n' || ch == '\r') ch = ' ';
  EXPECT_EQ(values.Next(), expected);
  EXPECT_EQ(values.Next(), "last");
}

const QuoteCase kQuotes[] = {
    {"plain", "abc", "abc"},
    {"blanks_kept", " a b ", " a b "},
    {"empty", "", ""},
    {"holds_separator", "No. 5, Main Rd", "\"No. 5, Main Rd\""},
    {"leading_quote", "\"x\" y", "\"\"\"x\"\" y\""},
    {"inner_quote_only", "say \"hi\"", "say \"hi\""},
    {"line_break", "two\nlines", "two lines"},
    {"gbk", "\xB5\xD8\xC3\xFB", "\xB5\xD8\xC3\xFB"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AttributeValueTest, ::testing::ValuesIn(kQuotes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeValues, UnquotedRowsOfOtherWritersReadAsBefore) {
  AttributeValues values("3,,x y,", ',');
  std::vector<std::string> got;
  std::string_view v;
  while (values.Next(v)) got.emplace_back(v);
  EXPECT_EQ(got, (std::vector<std::string>{"3", "", "x y"}));
}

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
