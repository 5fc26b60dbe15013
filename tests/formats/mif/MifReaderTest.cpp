// MIF number runs: numbers across lines and separators, words that end a run, held lines; MID
// rows cut many lines at a time as they are cut one line at a time.
#include "formats/mif/MifReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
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

// Where `rows` rows end in `text`, line by line as RowEndsWithLine judges.
struct RowCut {
  std::size_t bytes = 0;
  long rows = 0, lines = 0;
  bool inQuote = false;
};

RowCut CutLineByLine(std::string_view text, char delimiter, long rows, bool inQuote) {
  RowCut cut;
  cut.inQuote = inQuote;
  std::size_t pos = 0;
  std::string_view line;
  while (cut.rows < rows && mif::NextMemoryLine(text, pos, line)) {
    if (mif::RowEndsWithLine(line, delimiter, cut.inQuote)) ++cut.rows;
    ++cut.lines;
    cut.bytes = pos;
  }
  return cut;
}

TEST(MidRowCut, ManyLinesAtOnceEndRowsAsOneLineAtATime) {
  struct Case {
    const char* name;
    std::string text;
    char delimiter = ',';
  };
  // Long enough that the events fall on both sides of sixteen-byte steps.
  const std::string longValue(37, 'x');
  const Case cases[] = {
      {"plain", "a,1,2\nb,3,4\n\nc,5\n"},
      {"value_holds_separator", "\"a, b\",1\n\"" + longValue + ",\",2\n"},
      {"value_holds_line_break", "\"two\nlines, 1\",1\n\"three\n\n" + longValue + "\",2\nz,3\n"},
      {"doubled_quotes", "\"say \"\"hi\"\"\",1\n\"\"\"\"\"\",2\n\"" + longValue + "\"\"\n\",3\n"},
      {"blanks_before_quote", "  \"a,b\",1\n\t\"c\nd\",2\n x \"e,f\n"},
      {"quote_inside_plain_value", "x\"y,\"z\n\",1\nab\"c\ndef\n"},
      {"text_after_closing_quote", "\"q\"tail\"more,1\n\"r\"\"\"s,\"t\n\",2\n"},
      {"empty_quoted_values", "\"\",\"\",\"\"\n,,\n\"\"\n"},
      {"tab_delimiter", "\"a\tb\"\t1\n\t\"c\nd\"\t2\n  \"e\"\n", '\t'},
      {"blank_delimiter", "\"a b\" 1\n  \"c d\n\" 2\n", ' '},
      {"not_closed", "a,1\n\"open,1\nand on\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inQuote : {false, true}) {
      for (long rows = 1; rows <= 8; ++rows) {
        SCOPED_TRACE(rows);
        const RowCut expected = CutLineByLine(c.text, c.delimiter, rows, inQuote);
        RowCut got;
        got.rows = rows;
        got.inQuote = inQuote;
        got.bytes = mif::CutRowLines(c.text, c.delimiter, got.rows, got.lines, got.inQuote);
        EXPECT_EQ(got.bytes, expected.bytes);
        EXPECT_EQ(got.rows, expected.rows);
        EXPECT_EQ(got.lines, expected.lines);
        EXPECT_EQ(got.inQuote, expected.inQuote);
      }
    }
  }
}

}  // namespace
}  // namespace vecconv::test
