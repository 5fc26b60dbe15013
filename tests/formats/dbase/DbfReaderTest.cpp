// dBASE reader: descriptors, widths, rows by index, deleted and missing rows.
#include "formats/dbase/DbfReader.h"

#include <gtest/gtest.h>

#include "formats/shape/Shape2VctTestFiles.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace vecconv {
namespace {

using test::TestField;

// Checks how DbfReader turns the bytes of a table into fields and rows. Each test puts small files
// into its own TempDirectory, two of them cut or patch the bytes that test::WriteDbf produced, and
// the reader must open a file before its fields and rows are looked at. Value takes a row and a
// field descriptor, so a wrong width or offset would show up as a wrong value. Absent things give
// false or an empty row, while a damaged header throws FormatError.
TEST(DbfReaderTest, ReadsDescriptorsAndRowsByIndex) {
  TempDirectory dir;
  std::string path = dir.File("t.dbf");
  test::WriteDbf(path, 99, {{"NAME", 'C', 6}, {"SIZE", 'N', 8, 2}, {"LONGNAME11X", 'L', 1}},
                 {{"ab", "   12.50", "T"}, {"cd", "", "F"}, {"ef", "1", "?"}},
                 {false, true, false});
  DbfReader dbf;
  ASSERT_TRUE(dbf.Open(path));
  EXPECT_EQ(dbf.yearByte(), 99);
  ASSERT_EQ(dbf.fields().size(), 3u);
  EXPECT_EQ(dbf.fields()[1].name, "SIZE");
  EXPECT_EQ(dbf.fields()[1].type, 'N');
  EXPECT_EQ(dbf.fields()[1].width, 8);
  EXPECT_EQ(dbf.fields()[1].decimals, 2);
  // Byte 0 of a row is the deletion flag, so NAME takes bytes 1 to 6 and SIZE starts at 7.
  EXPECT_EQ(dbf.fields()[1].offset, 7);
  // Kinds follow the letters: a numeric field with decimals holds reals.
  EXPECT_EQ(dbf.fields()[0].kind, DbfValueKind::Text);
  EXPECT_EQ(dbf.fields()[1].kind, DbfValueKind::Float);
  EXPECT_EQ(dbf.fields()[2].kind, DbfValueKind::Logical);
  EXPECT_EQ(dbf.fields()[2].name, "LONGNAME11X");  // 11 bytes, no terminator
  EXPECT_EQ(dbf.rowCount(), 3);

  // Rows are found by their index, deleted ones included, in any order.
  std::string_view row = dbf.Row(2);
  EXPECT_FALSE(DbfReader::IsDeleted(row));
  // Values keep the padding of their field; a caller that wants the bare text has to trim it.
  EXPECT_EQ(DbfReader::Value(row, dbf.fields()[0]), "ef    ");
  EXPECT_TRUE(DbfReader::IsDeleted(dbf.Row(1)));
  EXPECT_EQ(DbfReader::Value(dbf.Row(0), dbf.fields()[1]), "   12.50");
  EXPECT_TRUE(dbf.Row(3).empty());
  EXPECT_TRUE(dbf.Row(-1).empty());
}

TEST(DbfReaderTest, CharacterWidthAbove255KeepsItsHighByteInTheDecimalCount) {
  TempDirectory dir;
  std::string path = dir.File("wide.dbf");
  test::WriteDbf(path, 120, {{"TEXT", 'C', 300}, {"N", 'N', 3}}, {{"x", "42"}});
  DbfReader dbf;
  ASSERT_TRUE(dbf.Open(path));
  // 300 is 1 * 256 + 44. Reading the low byte alone would give a width of 44 and put N at offset
  // 45 instead of 301.
  EXPECT_EQ(dbf.fields()[0].width, 300);
  EXPECT_EQ(dbf.fields()[1].offset, 301);
  EXPECT_EQ(DbfReader::Value(dbf.Row(0), dbf.fields()[1]), "42 ");
}

TEST(DbfReaderTest, RowsPastTheEndOfACutFileAreMissing) {
  TempDirectory dir;
  std::string path = dir.File("cut.dbf");
  test::WriteDbf(path, 100, {{"A", 'C', 4}}, {{"1"}, {"2"}, {"3"}});
  std::string bytes = test::ReadFile(path);
  test::WriteFile(path, bytes.substr(0, bytes.size() - 4));  // EOF mark and most of row 3
  DbfReader dbf;
  ASSERT_TRUE(dbf.Open(path));
  // The declared count stays what the header says, while rowCount covers just the rows that are
  // there in full.
  EXPECT_EQ(dbf.declaredRowCount(), 3);
  EXPECT_EQ(dbf.rowCount(), 2);
  EXPECT_TRUE(dbf.Row(2).empty());
}

TEST(DbfReaderTest, RefusesDamagedHeaders) {
  TempDirectory dir;
  std::string shortFile = dir.File("short.dbf");
  test::WriteFile(shortFile, std::string(10, '\3'));
  std::string tooWide = dir.File("wide.dbf");
  test::WriteDbf(tooWide, 100, {{"A", 'C', 4}, {"B", 'N', 5}}, {{"1", "2"}});
  std::string bytes = test::ReadFile(tooWide);
  // The record length is a little-endian pair at bytes 10 and 11. 10 fits in the low byte, so
  // patching that one is enough.
  bytes[10] = 3;  // record length 3 < the fields' 10 bytes
  test::WriteFile(tooWide, bytes);
  DbfReader dbf;
  EXPECT_FALSE(dbf.Open(dir.File("absent.dbf")));
  EXPECT_THROW(dbf.Open(shortFile), FormatError);
  try {
    dbf.Open(tooWide);
    FAIL() << "accepted fields wider than the row";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("the fields need 10 bytes a row but a row holds 3"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace vecconv
