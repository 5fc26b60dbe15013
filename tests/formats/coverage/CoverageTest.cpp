// The binary coverage files as written from E00 sections: headers, precision codes, records,
// the INFO directory, and names from the file that must stay inside the workspace.
#include <gtest/gtest.h>

#include <filesystem>

#include "CoverageTestUtil.h"
#include "formats/coverage/CoverageFormat.h"
#include "platform/Error.h"

namespace vecconv::test {
namespace {

struct PrecisionCase {
  const char* fixture;
  std::int32_t arc, lab, pal;
  std::int32_t labLength;  // 50 + labels x 16 (single) or 28 (double)
};

const PrecisionCase kPrecisionCases[] = {
    {"square", 1, 2, 11, 50 + 3 * 16},
    {"squared", -1, -2, 1011, 50 + 3 * 28},
};

class CoveragePrecision : public testing::TestWithParam<PrecisionCase> {};

TEST_P(CoveragePrecision, HeadersCarryCodesAndLengths) {
  const PrecisionCase& c = GetParam();
  Unpacked cov(DataPath(std::string("e00/") + c.fixture + ".e00"));
  const std::pair<const char*, std::int32_t> files[] = {{"ARC.ADF", c.arc},
                                                        {"ARX.ADF", c.arc},
                                                        {"LAB.ADF", c.lab},
                                                        {"PAL.ADF", c.pal},
                                                        {"PAX.ADF", c.pal}};
  for (auto [name, code] : files) {
    std::string bytes = cov.Bytes(name);
    ASSERT_GE(bytes.size(), 100u) << name;
    EXPECT_EQ(I32At(bytes, 0), std::string(name) == "LAB.ADF" ? 9993 : 9994) << name;
    EXPECT_EQ(I32At(bytes, 4), code) << name;
    EXPECT_EQ(I32At(bytes, 24) * 2, static_cast<std::int32_t>(bytes.size())) << name;
  }
  EXPECT_EQ(I32At(cov.Bytes("LAB.ADF"), 24), c.labLength);
  // Index files: one entry per record; arcs 4, polygons 4 (the universe included).
  EXPECT_EQ(I32At(cov.Bytes("ARX.ADF"), 24), 50 + 4 * 4);
  EXPECT_EQ(I32At(cov.Bytes("PAX.ADF"), 24), 50 + 4 * 4);
  // The third polygon (an outer ring and an island): 4 entries, content 10 + 6n or 18 + 6n.
  std::string pax = cov.Bytes("PAX.ADF");
  EXPECT_EQ(I32At(pax, 100 + 2 * 8 + 4), (c.arc == 1 ? 10 : 18) + 6 * 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoveragePrecision, testing::ValuesIn(kPrecisionCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

TEST(CoverageTexts, Tx7SubclassesNumberOnAndTextsArePadded) {
  std::string end = StringPrintf("%10d%10d%10d%10d%10d%10d%10d\n", -1, 0, 0, 0, 0, 0, 0);
  std::string e00 =
      E00("TX7  2\nROADS\n" + Tx7Record(1, "abcde", true) + Tx7Record(2, "abcd", false) + end +
          "RIVERS\n" + Tx7Record(1, "", false) + Tx7Record(2, "x", false) +
          Tx7Record(3, "river", true) + end + "JABBERWOCKY\nEOS\n");
  UnpackedText cov(e00);
  std::string txx = cov->Bytes("TXX.ADF"), txt = cov->Bytes("TXT.ADF");
  ASSERT_EQ(I32At(txx, 24), 50 + 5 * 4);
  EXPECT_EQ(I32At(txt, 4), 67);
  EXPECT_EQ(I32At(txt, 24) * 2, static_cast<std::int32_t>(txt.size()));
  const std::int32_t lengths[] = {5, 4, 0, 1, 5};
  const std::int32_t points[] = {3, 2, 2, 2, 3};
  for (int k = 0; k < 5; ++k) {
    std::size_t at = static_cast<std::size_t>(I32At(txx, 100 + 8 * k)) * 2;
    EXPECT_EQ(I32At(txt, at), k + 1);  // numbered on across subclasses
    EXPECT_EQ(I32At(txt, at + 24), points[k]);
    EXPECT_EQ(I32At(txt, at + 32), lengths[k]);
    // 5 characters take 8 bytes, 4 take 4, an empty text 4.
    EXPECT_EQ(I32At(txx, 100 + 8 * k + 4), 64 + 4 * points[k] + 2 * ((lengths[k] - 1) / 4));
  }
  std::size_t first = static_cast<std::size_t>(I32At(txx, 100)) * 2;
  EXPECT_EQ(txt.substr(first + 8 + 28 + 80 + 4 + 12, 8), "abcde   ");
}

// The TX6 form without subclass lines: the texts follow the section head directly.
TEST(CoverageTexts, Tx6WithoutSubclassLines) {
  std::string end = StringPrintf("%10d%10d%10d%10d%10d%10d%10d\n", -1, 0, 0, 0, 0, 0, 0);
  UnpackedText cov(
      E00("TX6  3\n" + Tx7Record(1, "a", false) + Tx7Record(2, "b", true) + end + "EOS\n"));
  std::string txx = cov->Bytes("TXX.ADF"), txt = cov->Bytes("TXT.ADF");
  EXPECT_EQ(I32At(txx, 24), 50 + 2 * 4);
  EXPECT_EQ(I32At(txt, 4), -67);
  EXPECT_EQ(I32At(txx, 100 + 8 + 4), 70 + 8 * 3);  // double precision, 3 points
}

TEST(CoverageTexts, OldFormKeepsFourPointsWithAWarning) {
  // Head: -1 ends; c, two values, L; four x and four y; six values; h, g; the text.
  std::string rec =
      "         1         5         0         0         4\n"
      " 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0\n 0 0 0 0 0 0\n 2.5 0.0\ntext\n";
  WarningRecorder warnings;
  UnpackedText cov(E00("TXT  2\n" + rec + "        -1\nEOS\n"));
  std::string txt = cov->Bytes("TXT.ADF");
  EXPECT_EQ(I32At(txt, 100 + 24), 4);
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("first 4"), std::string::npos);
  // The points follow the text: (1,5) (2,6) (3,7) (4,8) as float32.
  std::size_t pointsAt = 100 + 8 + 28 + 80 + 4 + 12 + 4;
  ASSERT_EQ(txt.size(), pointsAt + 32);
  EXPECT_EQ(LoadF32Be(reinterpret_cast<const unsigned char*>(txt.data()) + pointsAt + 24), 4.0f);
  EXPECT_EQ(LoadF32Be(reinterpret_cast<const unsigned char*>(txt.data()) + pointsAt + 28), 8.0f);
}

TEST(CoveragePolygons, AnEmptyPolygonStillCarriesOneTriple) {
  UnpackedText cov(E00(
      "PAL  2\n"
      "         1 0.0 0.0 1.0 1.0\n         1         1         0\n"
      "         0 0.0 0.0 0.0 0.0\n         0         0         0\n"
      "         2 0.0 0.0 1.0 1.0\n         1         1         1        -1         1         1\n"
      "        -1         0         0         0         0         0         0\nEOS\n"));
  std::string pax = cov->Bytes("PAX.ADF"), pal = cov->Bytes("PAL.ADF");
  ASSERT_EQ(I32At(pax, 24), 50 + 3 * 4);
  std::size_t third = static_cast<std::size_t>(I32At(pax, 100 + 16)) * 2;
  EXPECT_EQ(I32At(pal, third), 3);
  EXPECT_EQ(I32At(pal, third + 24), 2);   // n
  EXPECT_EQ(I32At(pal, third + 40), -1);  // the second entry's arc
}

TEST(CoverageFormat, DataFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"ROADS.AAT", "AAT.ADF"},      {"ROADS.BND                       ", "BND.ADF"},
      {"ROADS.PATLAND", "LAND.PAT"}, {"ROADS.AAT.EXTRA", "AAT.ADF"},
      {"X.PATL/../../E", "/"},       {"NODOT", ""}};
  for (auto [table, file] : cases) {
    std::string name = coverage::DataFileName(table);
    if (std::string(file).find('/') != std::string::npos) {
      EXPECT_EQ(name.find('/'), std::string::npos) << table;
    } else {
      EXPECT_EQ(name, file) << table;
    }
  }
}

// An INFO table with a character item and a numeric item of width 8, output width 12 and 3
// decimals: rows of 11 bytes padded to even offsets, 12.5 stored as "  12.500".
std::string Item(const char* name, int width, int position, int outWidth, int outDecimals, int type,
                 int index) {
  return StringPrintf("%-16s%3d-1%4d4-1%4d%2d%2d0-1  -1  -1-1%16s%4d-\n", name, width, position,
                      outWidth, outDecimals, type, "", index);
}

// With `redefined`, a redefined item (a view of part of the row) follows the items proper.
std::string NumericTable(const std::string& name, int rows, bool redefined = false) {
  std::string t =
      StringPrintf("%-32sXX%4d%4d%4d%10d\n", name.c_str(), 2, redefined ? 3 : 2, 11, rows);
  t += Item("CODE", 3, 1, 3, -1, 2, 1) + Item("VALUE", 8, 4, 12, 3, 4, 2);
  if (redefined) t += Item("CODE2", 2, 1, 2, -1, 2, 3);
  for (int i = 0; i < rows; ++i)
    t += "ab" + std::string(1, static_cast<char>('c' + i)) + " 1.2500000E+01\n";
  return t;
}

TEST(CoverageTables, RowsArePaddedAndNumericItemsFormatted) {
  UnpackedText cov(E00("IFO  2\n" + NumericTable("T.PATLAND", 2, true) + "EOI\nEOS\n"));
  EXPECT_EQ(cov->Bytes("LAND.PAT"), std::string("abc  12.500\0abd  12.500\0", 24));
  // ARC.DIR: the name, ARC0000, and the shape other coverage readers take from it.
  std::string dir = ReadFile(cov->info + "/ARC.DIR");
  ASSERT_EQ(dir.size(), 380u);
  EXPECT_EQ(dir.substr(0, 32), StringPrintf("%-32s", "T.PATLAND"));
  EXPECT_EQ(dir.substr(32, 8), "ARC0000 ");
  EXPECT_EQ(dir[63], '\0');
  EXPECT_EQ(I32At(dir, 64), 2);
  EXPECT_EQ(ReadFile(cov->info + "/ARC0000.NIT").size(), 2u * 144);
}

// A record of 90 characters, cut at 80 as E00 writers do, with its second line's trailing
// blanks dropped, or written on one line: the same row.
TEST(CoverageTables, RecordsLongerThanALine) {
  std::string head = StringPrintf("%-32sXX%4d%4d%4d%10d\n", "T.PAT", 1, 1, 90, 1) +
                     Item("TEXT", 90, 1, 90, -1, 2, 1);
  std::string value = std::string(80, 'a') + "bcd";
  for (const std::string& rows :
       {value.substr(0, 80) + "\n" + value.substr(80) + "\n", value + std::string(7, ' ') + "\n"}) {
    UnpackedText cov(E00("IFO  2\n" + head + rows + "EOI\nEOS\n"));
    EXPECT_EQ(cov->Bytes("PAT.ADF"), value + std::string(7, ' '));
  }
}

TEST(CoverageTables, NumbersContinueInAnExistingInfoDirectory) {
  ScratchDir src;
  WriteFile(src.File("a.e00"),
            E00("IFO  2\n" + NumericTable("A.AAT", 1) + NumericTable("A.PAT", 1) + "EOI\nEOS\n"));
  Unpacked cov(src.File("a.e00"), "a");
  MakeDirectory(cov.dir.File("b"));
  UnpackE00(src.File("a.e00"), cov.dir.File("b"), cov.info);
  std::string dir = ReadFile(cov.info + "/ARC.DIR");
  ASSERT_EQ(dir.size(), 4u * 380);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dir.substr(i * 380 + 32, 8), StringPrintf("ARC%04d ", i));
}

TEST(CoverageTables, ADataFileThatCannotBeCreatedIsAnError) {
  ScratchDir src;
  WriteFile(src.File("a.e00"),
            E00("IFO  2\n" + NumericTable("A.AAT", 1) + NumericTable("A.PAT", 1) + "EOI\nEOS\n"));
  std::string coverageDir = src.File("a"), info = src.File("INFO");
  MakeDirectory(coverageDir);
  MakeDirectory(info);
  MakeDirectory(coverageDir + "/AAT.ADF");  // in the way of the data file
  EXPECT_THROW(UnpackE00(src.File("a.e00"), coverageDir, info), FileError);
}

// Subclass and table names from the file never name a file outside the coverage directory,
// and a table cannot replace a geometry file.
TEST(CoverageTables, NamesFromTheFileStayInside) {
  std::string pairs = StringPrintf("%10d%10d\n%10d%10d\n", 1, 2, -1, 0);
  std::string end = StringPrintf("%10d%10d%10d%10d%10d%10d%10d\n", -1, 0, 0, 0, 0, 0, 0);
  WarningRecorder warnings;
  UnpackedText cov(E00("ARC  2\n" + end + "RXP  2\n../../evil\n" + pairs + "JABBERWOCKY\n" +
                       "RPL  2\n..\n" + end + "JABBERWOCKY\n" + "IFO  2\n" +
                       NumericTable("X.PAT/../../E", 1) + NumericTable("X.ARC", 1) + "EOI\nEOS\n"));
  namespace fs = std::filesystem;
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(cov.src.path()))
    outside.push_back(e.path().filename());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"t.e00"}));
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(cov->coverage)) inside.push_back(e.path().filename());
  std::sort(inside.begin(), inside.end());
  EXPECT_EQ(inside, (std::vector<std::string>{".._.._evil.RXP", "ARC.ADF", "ARX.ADF", "_.PAL",
                                              "_.PAT", "_.PAX"}));
  EXPECT_EQ(cov->Bytes("ARC.ADF").size(), 100u);  // not replaced by the rows of X.ARC
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("X.ARC"), std::string::npos);
}

}  // namespace
}  // namespace vecconv::test
