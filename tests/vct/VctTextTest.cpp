// The VCT line reader (next non-blank line, trimmed) and the value splitter.
#include "vct/VctText.h"

#include <gtest/gtest.h>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

// Checks the text layer of the format from both ends: how a row is cut into values, how a value is
// quoted for a row and read back, and how lines are taken from a file. The splitter and quoting
// suites each run one test body over a table of cases, while the test of plain values builds its
// own inputs byte by byte. The line reader gets a scratch file, the marker comparison bare
// strings.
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

// A delimiter closes the value before it and opens none by itself: "abc," gives one value and the
// empty text none, while ",x" starts with an empty value.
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
  char separator = ',';
};

class AttributeValueTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(AttributeValueTest, WrittenAndReadBack) {
  // The value stands between two others, so quotes closed too early or too late would also spoil
  // the "last" that follows.
  const QuoteCase& c = GetParam();
  const std::string sep(1, c.separator);
  std::string row = "7" + sep;
  AppendAttributeValue(row, c.value, c.separator);
  row += sep + "last";
  EXPECT_EQ(row, "7" + sep + c.written + sep + "last");
  AttributeValues values(row, c.separator);
  EXPECT_EQ(values.Next(), "7");
  // Line breaks do not survive the trip: each is written as a blank, so "two\nlines" is expected
  // back as "two lines".
  std::string expected = c.value;
  for (char& ch : expected)
    if (ch == '\n' || ch == '\r') ch = ' ';
  EXPECT_EQ(values.Next(), expected);
  EXPECT_EQ(values.Next(), "last");
}

// A quote forces quoting only at the front, where it is doubled inside the added pair; further in,
// as in say "hi", it is written as it stands.
const QuoteCase kQuotes[] = {
    {"plain", "abc", "abc"},
    {"blanks_kept", " a b ", " a b "},
    {"empty", "", ""},
    {"holds_separator", "No. 5, Main Rd", "\"No. 5, Main Rd\""},
    {"leading_quote", "\"x\" y", "\"\"\"x\"\" y\""},
    {"inner_quote_only", "say \"hi\"", "say \"hi\""},
    {"line_break", "two\nlines", "two lines"},
    {"gbk", "\xB5\xD8\xC3\xFB", "\xB5\xD8\xC3\xFB"},
    // Separators above and below 64 are looked for in different ways.
    {"holds_high_separator", "a|b", "\"a|b\"", '|'},
    {"comma_under_high_separator", "a,b\rc", "a,b c", '|'},
    {"holds_semicolon", "x;y", "\"x;y\"", ';'},
};

INSTANTIATE_TEST_SUITE_P(Cases, AttributeValueTest, ::testing::ValuesIn(kQuotes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeValues, PlainValuesAreToldApartWhereverTheSpecialByteStands) {
  // Neighbours of the special bytes and bytes above 127 are plain, at any length and place.
  const std::string filler = "!#\t\x0B\x0C\x0E+-:<{}\xB5\xD8\x80\xFF a";
  for (char separator : {',', ';', '|'}) {
    // The lengths run from 0 to 36, twice the 18 bytes of the filler, and the loop below puts a
    // special byte at each position of each length.
    for (std::size_t length = 0; length <= 2 * filler.size(); ++length) {
      std::string value = (filler + filler).substr(0, length);
      EXPECT_TRUE(IsPlainAttributeValue(value, separator)) << separator << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (char special : {separator, '"', '\r', '\n'}) {
          std::string marked = value;
          marked[at] = special;
          EXPECT_FALSE(IsPlainAttributeValue(marked, separator)) << separator << length << at;
        }
      }
    }
  }
}

TEST(AttributeValues, UnquotedRowsOfOtherWritersReadAsBefore) {
  AttributeValues values("3,,x y,", ',');
  std::vector<std::string> got;
  std::string_view v;
  while (values.Next(v)) got.emplace_back(v);
  // The separator at the end closes "x y" and adds no fourth, empty value.
  EXPECT_EQ(got, (std::vector<std::string>{"3", "", "x y"}));
}

TEST(VctLineReader, SkipsBlankLinesTrimsAndSignalsTheEnd) {
  ScratchDir dir;
  WriteFile(dir.File("f"), "\r\n  \t\n  HeadBegin \r\n\n\tx y\t\nlast");
  VctLineReader r(dir.File("f"));
  EXPECT_EQ(r.ReadLine(), "HeadBegin");
  EXPECT_EQ(r.ReadLine(), "x y");
  EXPECT_EQ(r.ReadLine(), "last");
  // Reading the last line does not set eof, even without a line end behind it; the next call does,
  // and returns an empty text. Blank lines are skipped, so an empty result cannot be one of them.
  EXPECT_FALSE(r.eof());
  EXPECT_EQ(r.ReadLine(), "");
  EXPECT_TRUE(r.eof());
}

TEST(VctLineReader, MarkersCompareTheirLengthWithoutCase) {
  // The line may go on after the marker, as LINEENDX does, but may not be shorter than it.
  EXPECT_TRUE(IsMarker("pointbegin", marker::kPointBegin));
  EXPECT_TRUE(IsMarker("LINEENDX", marker::kLineEnd));
  EXPECT_FALSE(IsMarker("PointBegi", marker::kPointBegin));
}

}  // namespace
}  // namespace vecconv::test
