// dBASE table writer: header and descriptor layout, GBK-safe cuts and value fitting, the
// Generate tables' wide text, read back by our reader and by GDAL.
#include "formats/dbase/DbfWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "formats/dbase/DbfReader.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"

namespace vecconv {
namespace {

using test::ReadFile;
using test::ScratchDir;

// Checks the tables DbfWriter produces, first byte by byte against the dBASE layout, then by
// reading them back with DbfReader and ogrinfo. A table goes from field descriptors and rows
// through AddRecord, or through BeginRecord, the Put calls and EndRecord, and must be closed
// before its bytes are read. Offsets in the checks follow from one layout: a 32-byte header, 32
// bytes a field, one terminator byte, then records that each start with a deletion flag. U gives
// an unsigned view into such bytes, valid as long as the string lives.
const unsigned char* U(const std::string& s, std::size_t at) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// The rows are views, so the texts behind them must live until this returns. The date's year
// counts from 1900, so 124 is 2024.
std::string WriteTable(const std::vector<DbfField>& fields,
                       const std::vector<std::vector<std::string_view>>& rows) {
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
  DbfWriter dbf(path, fields, DbfDate{124, 6, 1});
  for (const auto& row : rows) dbf.AddRecord(row);
  // Closing comes before reading, so that the bytes returned are those of the finished file.
  dbf.Close();
  return ReadFile(path);
}

TEST(DbfWriter, HeaderDescriptorsAndRecordLayout) {
  std::string bytes = WriteTable({{"NAME", DbfValueKind::Text, 20, 0},
                                  {"CODE", DbfValueKind::Integer, 10, 0},
                                  {"AREA", DbfValueKind::Float, 12, 2}},
                                 {{"Lake", "35", "1234.5"}, {"Sea"}});
  // Three fields make a header of 32 + 3 * 32 + 1 = 129 bytes, and a record takes 1 + 20 + 10 + 12
  // = 43. The last byte is the end-of-file mark.
  ASSERT_EQ(bytes.size(), 129u + 2 * 43 + 1);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(U(bytes, 1)[0], 124);
  EXPECT_EQ(U(bytes, 2)[0], 6);
  EXPECT_EQ(U(bytes, 3)[0], 1);
  EXPECT_EQ(LoadU32Le(U(bytes, 4)), 2u);
  EXPECT_EQ(LoadU16Le(U(bytes, 8)), 129);
  EXPECT_EQ(LoadU16Le(U(bytes, 10)), 43);
  EXPECT_EQ(U(bytes, 29)[0], 0x4D);  // language driver: GBK
  // The explicit length of 11 keeps the zero bytes in the comparison; built from the plain
  // literal, the string would end after NAME.
  EXPECT_EQ(std::string(bytes.data() + 32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  std::string types = {bytes[32 + 11], bytes[64 + 11], bytes[96 + 11]};
  // Integer and Float share the letter N here; the decimals byte is what tells them apart.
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

// The cut has to walk the name from its start. In lowTrailEndsAt10 the tenth byte is \x40, which
// looks like a plain ASCII character when seen alone, yet it belongs to the \x81 before it.
TEST_P(DbfFieldName, IsCutToTenBytesOnACharacterBoundary) {
  EXPECT_EQ(CutFieldName(GetParam().input), GetParam().expected);
}

// 名 is \xC3\xFB; 丂 is \x81\x40, a character whose second byte is below 0x80.
const std::array kCutCases = {
    CutCase{"short", "AREA", "AREA"},
    CutCase{"ascii13", "ABCDEFGHIJKLM", "ABCDEFGHIJ"},
    CutCase{"gbkAcross10", "ABCDEFGHI\xC3\xFB\xC3\xFB", "ABCDEFGHI"},
    CutCase{"gbkEndsAt10", "ABCDEFGH\xC3\xFB\xC3\xFB", "ABCDEFGH\xC3\xFB"},
    CutCase{"lowTrailEndsAt10", "ABCDEFGH\x81\x40\x81\x40", "ABCDEFGH\x81\x40"},
    CutCase{"lowTrailAcross10", "ABCDEFG\x81\x40\x81\x40", "ABCDEFG\x81\x40"},
};
// GoogleTest needs these suffixes to be unique and free of blanks and punctuation, which rules for
// new case names follow from.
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
  // Two fields end the header at 2 * 32 + 33 = 97, and a record is 1 + 255 + 5 = 261 bytes.
  std::string record = bytes.substr(97, 261);
  // Without wideText an overlong value fills 254 of the 255 bytes and the last one stays blank.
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
  // One field puts the first record at byte 65, and its deletion flag pushes the value to 66. Only
  // as many bytes as the expected text has are compared, so that text should span the whole field.
  EXPECT_EQ(bytes.substr(32 + 32 + 1 + 1, c.expected.size()), c.expected);
}

// A real that is too long gives up decimals before it turns into stars. 12345.678 with two
// decimals needs 8 characters and even one decimal needs 7, so a width of 6 gets 12346 after a
// blank. 123456.789 in a width of 8 can keep one decimal, as 123456.8. Integers have nothing to
// give up: 123456 in a width of 3 becomes stars.
const std::array kValueCases = {
    ValueCase{"floatRightAligned", {"V", DbfValueKind::Float, 8, 2}, "3.14159", "    3.14"},
    ValueCase{"floatGivesUpDecimals", {"V", DbfValueKind::Float, 6, 2}, "12345.678", " 12346"},
    ValueCase{"floatTooWide", {"V", DbfValueKind::Float, 3, 0}, "12345", "***"},
    ValueCase{
        "floatInPlacesButTooWide", {"V", DbfValueKind::Float, 8, 3}, "123456.789", "123456.8"},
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

// The list mixes texts that could be copied with near misses that must not be. With three decimals
// 1.500 is already right, but 007.250 has to lose its zeros and +1.250 its sign.
// 9999999999999.9995 is stored by a double as 10000000000000, so it gains a digit when printed.
TEST(DbfWriter, RealTextsAreStoredAsTheirValuePrinted) {
  // Texts already in the field's form are kept as they stand; every other one is its value
  // printed: both must give printf's bytes.
  const char* texts[] = {"  -304903.244",
                         "-304903.244",
                         "1.500",
                         "1.5",
                         "-0.000",
                         "0.250",
                         "007.250",
                         "+1.250",
                         "1.2345",
                         "1.2344999",
                         "123456789012.345",
                         "1234567890123.456",
                         "9999999999999.9995",
                         "1e3",
                         "\t2.500",
                         "2.500 ",
                         ".500",
                         "5.",
                         "-.5",
                         "42",
                         "-0",
                         "042",
                         "0"};
  for (int decimals : {0, 3}) {
    for (const char* text : texts) {
      // A width of 24 leaves room for every text in the list, so no decimals are dropped and no
      // stars appear.
      std::string bytes = WriteTable({{"V", DbfValueKind::Float, 24, decimals}}, {{text}});
      EXPECT_EQ(bytes.substr(32 + 32 + 1 + 1, 24),
                StringPrintf("%24.*f", decimals, std::strtod(text, nullptr)))
          << text << " with " << decimals << " decimals";
    }
  }
}

// The Generate tables: wide text, no end-of-file byte, reals that keep their decimals.
constexpr DbfWriterOptions kGenerateOptions{
    .wideText = true, .endMarker = false, .dropDecimals = false};

TEST(DbfWriter, RecordsPutValueByValueInAGenerateTable) {
  ScratchDir dir;
  std::string path = dir.File("g.dbf");
  // 299 bytes of x and then 名 (C3 FB): the character would end one byte past the width.
  std::string note = std::string(299, 'x') + "\xC3\xFB";
  // The count is kept outside the block because the writer is gone once the block ends.
  long overflows = 0;
  {
    DbfWriter dbf(path,
                  {{"ID#", DbfValueKind::Integer, 10},
                   {"NOTE", DbfValueKind::Text, 300},
                   {"LEN", DbfValueKind::Float, 6, 3, 'F'},
                   {"NONE", DbfValueKind::Text, 0},
                   {"N", DbfValueKind::Integer, 3}},
                  DbfDate{126, 3, 5}, kGenerateOptions);
    dbf.BeginRecord();
    dbf.PutInteger(7);
    dbf.PutText(note);
    dbf.PutReal(12.3456);
    // The field was declared with width 0 and gets one byte, so only the a of this text is stored.
    dbf.PutText("abc");
    dbf.PutInteger(1234);
    dbf.EndRecord();
    dbf.BeginRecord();
    dbf.PutInteger(-8);
    dbf.PutText("");
    dbf.PutReal(123.5);  // 123.500 is one character too wide
    // The record ends after three of its five values; the remaining 1 + 3 bytes are filled with
    // blanks.
    dbf.EndRecord();
    overflows = dbf.overflowCount();
    dbf.Close();
  }
  std::string bytes = ReadFile(path);
  const int recordLength = 1 + 10 + 300 + 6 + 1 + 3;
  // Six descriptors end at 32 + 5 * 32 for the five fields, and the terminator makes 193 bytes
  // before the first record.
  ASSERT_EQ(bytes.size(), 193u + 2 * recordLength);  // no end-of-file byte
  EXPECT_EQ(LoadU16Le(U(bytes, 10)), recordLength);
  EXPECT_EQ(LoadU32Le(U(bytes, 4)), 2u);
  // 300 = 1 * 256 + 44: the high byte stands in the decimals byte.
  EXPECT_EQ(U(bytes, 64 + 16)[0], 44);
  EXPECT_EQ(U(bytes, 64 + 17)[0], 1);
  EXPECT_EQ(bytes[96 + 11], 'F');
  EXPECT_EQ(U(bytes, 96 + 17)[0], 3);
  EXPECT_EQ(U(bytes, 128 + 16)[0], 1);  // a field of width 0 still takes a byte
  // PutInteger aligns to the right, unlike integer texts given to AddRecord, which stand at the
  // left. 12.3456 becomes 12.346 and fills its 6 bytes exactly.
  EXPECT_EQ(bytes.substr(193, recordLength),
            "          7" + std::string(299, 'x') + " " + "12.346" + "a" + "***");
  EXPECT_EQ(bytes.substr(193 + recordLength, recordLength),
            "         -8" + std::string(300, ' ') + "******" + std::string(4, ' '));
  // The two are 1234 in three bytes and 123.500 in six. The shortened texts, note and abc, are not
  // counted.
  EXPECT_EQ(overflows, 2);
}

TEST(DbfWriter, RefusesWhatADbaseTableCannotHold) {
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
  // Each refusal must name both the file and the offending size. The wide text option matters
  // here: with text capped at 255 bytes, the two 40000-byte fields could not add up to an
  // oversized record.
  auto expectError = [&](const std::vector<DbfField>& fields, const std::string& what) {
    try {
      DbfWriter dbf(path, fields, DbfDate{}, kGenerateOptions);
      FAIL() << "accepted " << what;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
    }
  };
  // The header length is a 16-bit number. 2047 fields would need 32 + 2047 * 32 + 1 = 65537 bytes,
  // just over the limit of 65535, while 2046 need 65505.
  expectError(std::vector<DbfField>(2047, DbfField{"F", DbfValueKind::Text, 1}), "2047 fields");
  expectError({{"A", DbfValueKind::Text, 40000}, {"B", DbfValueKind::Text, 40000}},
              "80001 bytes a record");
  // A refused table must leave nothing behind under its name.
  EXPECT_FALSE(std::filesystem::exists(path));

  DbfWriter dbf(path, {{"A", DbfValueKind::Text, 4}}, DbfDate{});
  dbf.BeginRecord();
  dbf.PutText("one");
  // The table has one field, so a second value in the same record has no place to go and throws.
  EXPECT_THROW(dbf.PutText("two"), Error);
}

// Every kind and a wide text field, read back: widths, kinds, offsets and values survive.
std::vector<DbfField> MixedFields() {
  return {{"NAME", DbfValueKind::Text, 300},    {"COUNT", DbfValueKind::Integer, 6},
          {"AREA", DbfValueKind::Float, 10, 2}, {"LEN", DbfValueKind::Float, 8, 1, 'F'},
          {"SEEN", DbfValueKind::Date, 8},      {"OK", DbfValueKind::Logical, 1}};
}

std::string WriteMixedTable(const ScratchDir& dir, DbfWriterOptions options) {
  std::string path = dir.File("mixed.dbf");
  DbfWriter dbf(path, MixedFields(), DbfDate{126, 6, 1}, options);
  const std::vector<std::string_view> row = {"\xB1\xB1\xBE\xA9", "42", "1234.5", "-0.26",
                                             "2020-05-01",       "Y"};
  dbf.AddRecord(row);
  // The short row leaves the other five fields blank, which lets the readers' tests look at
  // missing values.
  dbf.AddRecord(std::vector<std::string_view>{"x"});
  dbf.Close();
  return path;
}

class Recorder : public MessageDisplay {
 public:
  // The text arrives as a view, so it is copied into a string that the test can still read later.
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(DbfWriter, NamesAreCutToTenBytesAndKeptDistinct) {
  Recorder messages;
  // The recorder is declared before the scope and is therefore destroyed after it, so the display
  // never points at a dead object.
  DisplayScope scope(nullptr, &messages);
  ScratchDir dir;
  DbfWriter dbf(dir.File("t.dbf"),
                {{"LONGFIELDNAME1", DbfValueKind::Text, 4, 0},
                 {"longfieldname2", DbfValueKind::Text, 4, 0},
                 {"AREA", DbfValueKind::Text, 4, 0}},
                DbfDate{124, 6, 1});
  dbf.Close();
  std::string bytes = ReadFile(dir.File("t.dbf"));
  EXPECT_EQ(std::string(bytes.data() + 32, 11), std::string("LONGFIELDN\0", 11));
  // Cut to ten bytes, the second name would be longfieldn, which differs from the first only in
  // case. It is shortened to eight bytes so that _1 still fits within ten.
  EXPECT_EQ(std::string(bytes.data() + 64, 11), std::string("longfiel_1\0", 11));
  EXPECT_EQ(std::string(bytes.data() + 96, 5), std::string("AREA\0", 5));
  // One message for each changed name; AREA fits and causes none.
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_NE(messages.texts[1].find("t.dbf: field 'longfieldname2' is written as 'longfiel_1'"),
            std::string::npos)
      << messages.texts[1];
}

TEST(DbfWriter, OurReaderReadsWhatItWrote) {
  ScratchDir dir;
  DbfReader dbf;
  // Wide text is needed for the width comparison below: without it NAME would come back as 255
  // instead of 300.
  ASSERT_TRUE(dbf.Open(WriteMixedTable(dir, {.wideText = true})));
  EXPECT_EQ(dbf.yearByte(), 126);
  EXPECT_EQ(dbf.languageDriver(), 0x4D);
  EXPECT_EQ(dbf.rowCount(), 2);
  const std::vector<DbfField>& fields = dbf.fields();
  const std::vector<DbfField> written = MixedFields();
  ASSERT_EQ(fields.size(), written.size());
  // Offsets start behind the deletion flag and grow by each width, giving 1, 301, 307, 317, 325
  // and 333.
  int offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, written[i].name);
    EXPECT_EQ(fields[i].kind, written[i].kind) << fields[i].name;
    EXPECT_EQ(fields[i].width, written[i].width) << fields[i].name;
    EXPECT_EQ(fields[i].decimals, written[i].decimals) << fields[i].name;
    EXPECT_EQ(fields[i].offset, offset) << fields[i].name;
    offset += fields[i].width;
  }
  EXPECT_EQ(fields[3].type, 'F');
  std::string_view row = dbf.Row(0);
  EXPECT_EQ(DbfReader::Value(row, fields[0]), "\xB1\xB1\xBE\xA9" + std::string(296, ' '));
  EXPECT_EQ(DbfReader::Value(row, fields[2]), "   1234.50");
  EXPECT_EQ(DbfReader::Value(row, fields[3]), "    -0.3");
  EXPECT_EQ(DbfReader::Value(row, fields[4]), "20200501");
  EXPECT_EQ(DbfReader::Value(row, fields[5]), "T");
  // A missing number reads back as six blanks, not as 0.
  EXPECT_EQ(DbfReader::Value(dbf.Row(1), fields[1]), "      ");
}

TEST(DbfWriter, OgrinfoReadsTheTable) {
  if (!test::HaveTool("ogrinfo")) GTEST_SKIP() << "gdal-bin is not installed";
  ScratchDir dir;
  // GDAL 3.6 takes the width of a text field from its low byte alone, so the Shapefile tables
  // cap text at 255.
  std::string path = WriteMixedTable(dir, {});
  test::CommandResult r =
      test::RunCommand("ogrinfo -ro -al '" + path + "'");  // no .cpg: the language driver tells
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* expected :
       {"NAME: String (255.0)", "COUNT: Integer (6.0)", "AREA: Real (10.2)", "LEN: Real (8.1)",
        "SEEN: Date (10.0)", "OK: String (1.0)", "NAME (String) = 北京", "COUNT (Integer) = 42",
        "AREA (Real) = 1234.50", "LEN (Real) = -0.3", "SEEN (Date) = 2020/05/01", "OK (String) = T",
        "DBF_DATE_LAST_UPDATE=2026-06-01", "Feature Count: 2"}) {
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
}

}  // namespace
}  // namespace vecconv
