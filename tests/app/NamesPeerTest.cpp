// Names cut to what a format holds stay distinct: a MIF with 40-character column names
// exported to MIF (31 characters) and Shapefile (10 bytes), read back by ogrinfo; and the
// Shapefile export's GBK texts as GDAL shows them with no option.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

// Three names that differ only after the 31st character (one in other letter case), and a GBK
// name of 12 bytes (名 C3 FB six times) that the dBASE cut must not split.
constexpr char kMif[] =
    "Version 300\nCharset \"WindowsSimpChinese\"\nDelimiter \",\"\nColumns 4\n"
    "  ATTRIBUTE_NAME_WITH_FORTY_CHARACTERS_AAA Char(10)\n"
    "  ATTRIBUTE_NAME_WITH_FORTY_CHARACTERS_AAB Char(10)\n"
    "  attribute_name_with_forty_characters_AAC Char(10)\n"
    "  \xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB Integer\n"
    "Data\nPoint 1 2\n";

struct NamesCase {
  const char* name;
  const char* tag;
  const char* file;
  std::string fields;  // as ogrinfo lists the feature, UTF-8
};

const NamesCase kCases[] = {
    {"mif", "mif", "long_P.MIF",
     "  ATTRIBUTE_NAME_WITH_FORTY_CHARA (String) = v1\n"
     "  ATTRIBUTE_NAME_WITH_FORTY_CHA_1 (String) = v2\n"
     "  attribute_name_with_forty_cha_2 (String) = v3\n"
     "  \xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D (Integer) = 4\n"},
    {"shp", "shp", "long_P.shp",
     "  ATTRIBUTE_ (String) = v1\n"
     "  ATTRIBUT_1 (String) = v2\n"
     "  attribut_2 (String) = v3\n"
     "  \xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D\xE5\x90\x8D (Integer64) = 4\n"},
};

class NamesPeer : public testing::TestWithParam<NamesCase> {};

TEST_P(NamesPeer, OgrinfoListsDistinctNamesWithTheirOwnValues) {
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "gdal-bin not installed";
  ScratchDir dir;
  WriteFile(dir.File("long.mif"), kMif);
  WriteFile(dir.File("long.mid"), "\"v1\",\"v2\",\"v3\",4\n");
  CommandResult run =
      RunVecconv("'" + dir.File("long.mif") + "' '" + dir.File("out") + "' -t " + GetParam().tag);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Every rename is reported once.
  EXPECT_NE(run.output.find("'ATTRIBUTE_NAME_WITH_FORTY_CHARACTERS_AAB' is written as"),
            std::string::npos)
      << run.output;
  CommandResult info =
      RunCommand("ogrinfo -ro -al -q '" + dir.File("out/") + GetParam().file + "'");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find(GetParam().fields), std::string::npos) << info.output;
}

INSTANTIATE_TEST_SUITE_P(Targets, NamesPeer, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vecconv::test
