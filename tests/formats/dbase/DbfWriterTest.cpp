// dBASE table writer: header and descriptor layout, GBK-safe cuts and value fitting.
#include "formats/dbase/DbfWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "platform/ByteOrder.h"

namespace vecconv {
namespace {

using test::ReadFile;
using test::ScratchDir;

const unsigned char* U(const std::string& s, std::size_t at) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

std::string WriteTable(const std::vector<DbfField>& fields,
                       const std::vector<std::vector<std::string_view>>& rows) {
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
  DbfWriter dbf(path, fields, DbfDate{124, 6, 1});
  for (const auto& row : rows) dbf.AddRecord(row);
  dbf.Close();
  return ReadFile(path);
}

TEST(DbfWriter, HeaderDescriptorsAndRecordLayout) {
  std::string bytes = WriteTable({{"NAME", DbfValueKind::Text, 20, 0},
                                  {"CODE", DbfValueKind::Integer, 10, 0},
                                  {"AREA", DbfValueKind::Float, 12, 2}},
                                 {{"Lake", "35", "1234.5"}, {"Sea"}});
  ASSERT_EQ(bytes.size(), 129u + 2 * 43 + 1);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(U(bytes, 1)[0], 124);
  EXPECT_EQ(U(bytes, 2)[0], 6);
  EXPECT_EQ(U(bytes, 3)[0], 1);
  EXPECT_EQ(LoadU32Le(U(bytes, 4)), 2u);
  EXPECT_EQ(LoadU16Le(U(bytes, 8)), 129);
  EXPECT_EQ(LoadU16Le(U(bytes, 10)), 43);
  EXPECT_EQ(std::string(bytes.data() + 32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  std::string types = {bytes[32 + 11], bytes[64 + 11], bytes[96 + 11]};
  EXPECT_EQ(types, "CNN");
  EXPECT_EQ(U(bytes, 64 + 16)[0], 10);
  EXPECT_EQ(U(bytes, 96 + 16)[0], 12);
  EXPECT_EQ(U(bytes, 96 + 17)[0], 2);
  EXPECT_EQ(bytes[128], '\x0D');
  EXPECT_EQ(bytes.substr(129, 43),
            " Lake" + std::string(16, ' ') + "35" + std::string(8, ' ') + "     1234.50");
  // Fields without a value in the row are blank.
  EXPECT_EQ(bytes.substr(172, 43), " Sea" + std::string(39, ' '));
  EXPECT_EQ(bytes.back(), '\x1A');
}

struct CutCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class DbfFieldName : public ::testing::TestWithParam<CutCase> {};

TEST_P(DbfFieldName, IsCutToElevenBytesOnACharacterBoundary) {
  EXPECT_EQ(CutFieldName(GetParam().input), GetParam().expected);
}

// 名 is \xC3\xFB; 丂 is \x81\x40, a character whose second byte is below 0x80.
const std::array kCutCases = {
    CutCase{"short", "AREA", "AREA"},
    CutCase{"ascii13", "ABCDEFGHIJKLM", "ABCDEFGHIJK"},
    CutCase{"gbkAcross11", "ABCDEFGHIJ\xC3\xFB\xC3\xFB", "ABCDEFGHIJ"},
    CutCase{"gbkEndsAt11", "ABCDEFGHI\xC3\xFB\xC3\xFB", "ABCDEFGHI\xC3\xFB"},
    CutCase{"lowTrailEndsAt11", "ABCDEFGHI\x81\x40\x81\x40", "ABCDEFGHI\x81\x40"},
    CutCase{"lowTrailAcross11", "ABCDEFGH\x81\x40\x81\x40", "ABCDEFGH\x81\x40"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DbfFieldName, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbfWriter, WideCharFieldTakes255BytesAndNeverSplitsACharacter) {
  std::string longValue(300, 'x');
  std::string gbk = "ab\xC3\xFB\xC3\xFB";  // 6 bytes; a width of 5 would cut the second 名
  std::string bytes =
      WriteTable({{"MEMO", DbfValueKind::Text, 300, 0}, {"NAME", DbfValueKind::Text, 5, 0}},
                 {{longValue, gbk}});
  EXPECT_EQ(U(bytes, 32 + 16)[0], 255);
  EXPECT_EQ(LoadU16Le(U(bytes, 10)), 1 + 255 + 5);
  std::string record = bytes.substr(97, 261);
  EXPECT_EQ(record.substr(1, 255), std::string(254, 'x') + " ");
  EXPECT_EQ(record.substr(256), "ab\xC3\xFB ");
}

struct ValueCase {
  const char* name;
  DbfField field;
  std::string value;
  std::string expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class DbfValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DbfValue, IsFittedToItsField) {
  const ValueCase& c = GetParam();
  std::string bytes = WriteTable({c.field}, {{c.value}});
  EXPECT_EQ(bytes.substr(32 + 32 + 1 + 1, c.expected.size()), c.expected);
}

const std::array kValueCases = {
    ValueCase{"floatRightAligned", {"V", DbfValueKind::Float, 8, 2}, "3.14159", "    3.14"},
    ValueCase{"floatGivesUpDecimals", {"V", DbfValueKind::Float, 6, 2}, "12345.678", " 12346"},
    ValueCase{"floatTooWide", {"V", DbfValueKind::Float, 3, 0}, "12345", "***"},
    ValueCase{"floatEmptyStaysBlank", {"V", DbfValueKind::Float, 4, 1}, "", "    "},
    ValueCase{"integerLeftAligned", {"V", DbfValueKind::Integer, 5, 0}, "42", "42   "},
    ValueCase{"integerTooWide", {"V", DbfValueKind::Integer, 3, 0}, "123456", "***"},
    ValueCase{"dateWithDashes", {"V", DbfValueKind::Date, 8, 0}, "2024-06-01", "20240601"},
    ValueCase{"datePlain", {"V", DbfValueKind::Date, 8, 0}, "20240601", "20240601"},
    ValueCase{"logicalYes", {"V", DbfValueKind::Logical, 1, 0}, "Y", "T"},
    ValueCase{"logicalZero", {"V", DbfValueKind::Logical, 1, 0}, "0", "F"},
    ValueCase{"textWithBlanks", {"V", DbfValueKind::Text, 12, 0}, "a b  c", "a b  c      "},
};
INSTANTIATE_TEST_SUITE_P(Cases, DbfValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vecconv
