// Sources whose marks say they are not GBK (a .cpg, the dBASE language driver, MIF Charset, DXF
// $DWGCODEPAGE or release, a byte order mark) arrive in the hub as GBK, widened rather than cut,
// or fail with the count of characters GBK lacks. Fixtures written by ogr2ogr and ezdxf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

// GBK bytes.
constexpr char kTown[] = "\xB3\xC7\xB9\xD8\xD5\xF2";                             // 城关镇
constexpr char kMoscow[] = "\xA7\xAE\xA7\xE0\xA7\xE3\xA7\xDC\xA7\xD3\xA7\xD1";   // Москва
constexpr char kKiev[] = "\xA7\xAC\xA7\xDA\xA7\xD6\xA7\xD3";                     // Киев
constexpr char kRoad[] = "\xB5\xC0\xC2\xB7";                                     // 道路
constexpr char kRoadsRu[] = "\xA7\xA5\xA7\xE0\xA7\xE2\xA7\xE0\xA7\xD4\xA7\xDA";  // Дороги
constexpr char kLossReport[] = " text cannot be written in GBK, the first: U+00C6 '\xC3\x86'";

struct ImportCase {
  const char* name;
  std::string source;                 // under tests/data
  std::string options;                // before SOURCE TARGET
  std::vector<std::string> expected;  // in the hub
};

const ImportCase kCases[] = {
    {"shp_utf8_cpg", "encodings/utf8.shp", "", {"NAME,Char,12", kTown, kMoscow, "AB\"C"}},
    // Six letters of CP1251 take twelve GBK bytes: the field is widened, the value kept.
    {"shp_cp1251_cpg", "encodings/cp1251.shp", "", {"NAME,Char,12", kMoscow, kKiev}},
    {"shp_latin1_lossy", "encodings/latin1.shp", "--lossy-encoding", {"Z\xA8\xB9rich", "?r?"}},
    {"mif_utf8_charset", "encodings/utf8.mif", "", {"NAME,Char,24", kTown, kMoscow, "AB\"C"}},
    {"mif_cp1251_charset", "encodings/cp1251.mif", "", {"NAME,Char,12", kMoscow, kKiev}},
    {"mif_latin1_lossy", "encodings/latin1.mif", "--lossy-encoding", {"?r?"}},
    {"dxf_r2010_is_utf8", "dxf/r2010_utf8.dxf", "", {std::string(kRoad) + "T", kTown, kMoscow}},
    {"dxf_codepage_1251", "dxf/r12_cp1251.dxf", "", {std::string(kRoadsRu) + "T", kMoscow}},
    {"dxf_latin_lossy", "dxf/r12_cp1252.dxf", "--lossy-encoding", {"Z\xA8\xB9rich", "?r?"}},
};

class EncodingImport : public testing::TestWithParam<ImportCase> {};

TEST_P(EncodingImport, SourceArrivesInTheHubAsGbk) {
  ScratchDir dir;
  CommandResult r = RunVecconv(GetParam().options + " '" + DataPath(GetParam().source) + "' '" +
                               dir.File("out.vct") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string hub = ReadFile(dir.File("out.vct"));
  for (const std::string& text : GetParam().expected)
    EXPECT_NE(hub.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Sources, EncodingImport, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Letters GBK lacks fail the run with the count and the first of them, and leave no target.
TEST(EncodingImport, LossesFailWithTheReport) {
  for (const char* source :
       {"encodings/latin1.shp", "encodings/latin1.mif", "dxf/r12_cp1252.dxf"}) {
    ScratchDir dir;
    CommandResult r = RunVecconv("'" + DataPath(source) + "' '" + dir.File("out.vct") + "'");
    EXPECT_EQ(r.exitCode, 1) << source;
    EXPECT_NE(r.output.find(std::string("2 characters of this ") +
                            (source[0] == 'd' ? "CP1252" : "ISO-8859-1") + kLossReport),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("--lossy-encoding"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.vct"))) << source;
  }
}

// A table without a .cpg: its language driver byte tells; with neither mark the texts are
// taken as GBK unless --source-encoding says otherwise.
TEST(EncodingImport, LanguageDriverAndSourceEncodingOption) {
  ScratchDir dir;
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(DataPath(std::string("encodings/cp1251") + ext),
                               dir.File(std::string("t") + ext));
  std::string dbf = ReadFile(dir.File("t.dbf"));
  ASSERT_EQ(dbf[29], '\0');
  auto hubOf = [&](const std::string& options) {
    CommandResult r =
        RunVecconv(options + " '" + dir.File("t.shp") + "' '" + dir.File("t.vct") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadFile(dir.File("t.vct"));
  };
  EXPECT_NE(hubOf("").find("\xCC\xEE\xF1\xEA\xE2\xE0"), std::string::npos);  // bytes as given
  EXPECT_NE(hubOf("--source-encoding CP1251").find(kMoscow), std::string::npos);
  dbf[29] = '\xC9';  // language driver: Windows Cyrillic
  WriteFile(dir.File("t.dbf"), dbf);
  EXPECT_NE(hubOf("").find(kMoscow), std::string::npos);
  EXPECT_NE(hubOf("--source-encoding=GBK").find("\xCC\xEE\xF1\xEA\xE2\xE0"), std::string::npos);
  CommandResult r = RunVecconv("--source-encoding NO-SUCH '" + dir.File("t.shp") + "' '" +
                               dir.File("u.vct") + "'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("unknown text encoding 'NO-SUCH'"), std::string::npos) << r.output;
}

// A UTF-8 MIF without a Charset clause, marked by a byte order mark (as editors save it).
TEST(EncodingImport, ByteOrderMarkMeansUtf8) {
  ScratchDir dir;
  WriteFile(dir.File("bom.mif"),
            "\xEF\xBB\xBFVersion 300\nDelimiter \",\"\nColumns 1\n  NAME Char(6)\nData\n"
            "Point 1 2\n");
  WriteFile(dir.File("bom.mid"), "\"\xE5\x9F\x8E\xE5\x85\xB3\xE9\x95\x87\"\n");
  CommandResult r = RunVecconv("'" + dir.File("bom.mif") + "' '" + dir.File("out.vct") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string hub = ReadFile(dir.File("out.vct"));
  EXPECT_NE(hub.find(std::string("1,") + kTown), std::string::npos) << hub;
  EXPECT_NE(hub.find("NAME,Char,12"), std::string::npos);
}

}  // namespace
}  // namespace vecconv::test
