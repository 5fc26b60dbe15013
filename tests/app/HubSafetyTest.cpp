// Names and texts that look like the hub's own syntax (layer names, file names, class names,
// a text "AttributeBegin", a field name holding a line break) must not bend the hub: every
// object and value arrives in the target, and nothing is left in TEMP or beside the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "TestUtil.h"

namespace vecconv::test {
namespace {

namespace fs = std::filesystem;

// Entities a DXF holds: a group code 0 followed by POINT or POLYLINE.
int CountDxfEntities(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string line, previous;
  int n = 0;
  while (std::getline(in, line)) {
    std::size_t b = line.find_first_not_of(" \r");
    std::size_t e = line.find_last_not_of(" \r");
    line = b == std::string::npos ? "" : line.substr(b, e - b + 1);
    if (previous == "0" && (line == "POINT" || line == "POLYLINE")) ++n;
    previous = line;
  }
  return n;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The lines of every file in dir with the extension (without regard to case) that match re.
int CountLines(const std::string& dir, const std::string& extension, const std::regex& re) {
  int n = 0;
  if (!fs::is_directory(dir)) return 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (Lower(e.path().extension().string()) != extension) continue;
    std::istringstream in(ReadFile(e.path().string()));
    std::string line;
    while (std::getline(in, line))
      if (std::regex_search(line, re)) ++n;
  }
  return n;
}

int CountMifObjects(const std::string& dir) {
  static const std::regex object(R"(^\s*(point|pline|region|line)\b)", std::regex::icase);
  return CountLines(dir, ".mif", object);
}

// dBASE fields: (header length - 33) / 32.
int DbfFieldCount(const std::string& path) {
  std::string h = ReadFile(path);
  if (h.size() < 12) return -1;
  int headerLength = static_cast<unsigned char>(h[8]) | static_cast<unsigned char>(h[9]) << 8;
  return (headerLength - 33) / 32;
}

std::string FirstFile(const std::string& dir, const std::string& extension) {
  if (!fs::is_directory(dir)) return "";
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (Lower(e.path().extension().string()) == extension) return e.path().string();
  return "";
}

enum class Check {
  DxfEntities,  // out.dxf holds the 3 points and 1 line
  MifRoads,     // two Plines with their LENGTH values 1204.5 and 707.11
  MifTexts,     // the two rows alpha and beta
  MifObjects,   // two objects
  DbfFields,    // the target .dbf has the source's fields
};

struct InjectionCase {
  const char* name;
  const char* source;  // in tests/data/injection
  const char* target;
  Check check;
};

const InjectionCase kCases[] = {
    {"dxf_layer_minus_roads", "layer_-roads.dxf", "out.dxf", Check::DxfEntities},
    {"dxf_layer_FeatureCodeEnd", "layer_FeatureCodeEnd.dxf", "out.dxf", Check::DxfEntities},
    {"dxf_layer_LineBeginX", "layer_LineBeginX.dxf", "out.dxf", Check::DxfEntities},
    {"dxf_layer_Main_comma_Street", "layer_Main_Street.dxf", "out.dxf", Check::DxfEntities},
    {"dxf_layer_control", "layer_control.dxf", "out.dxf", Check::DxfEntities},
    {"mif_minus_roads", "-roads.MIF", "mifdir", Check::MifRoads},
    {"mif_AttributeEnd", "AttributeEnd.MIF", "mifdir", Check::MifRoads},
    {"mif_TableStructureEnd", "TableStructureEnd.MIF", "mifdir", Check::MifRoads},
    {"mif_control", "control.MIF", "mifdir", Check::MifRoads},
    {"mif_roads_comma_2024", "roads,2024.MIF", "mifdir", Check::MifRoads},
    {"mif_text_AttributeBegin", "text_attributebegin.mif", "mifdir", Check::MifTexts},
    {"mge_class_minus_1001", "mge_class_-1001.txt", "mifdir", Check::MifObjects},
    {"mge_class_10_comma_01", "mge_class_10_01.txt", "mifdir", Check::MifObjects},
    {"mge_class_FeatureCodeEnd", "mge_class_FeatureCodeEnd.txt", "mifdir", Check::MifObjects},
    {"mge_class_control", "mge_class_control.txt", "mifdir", Check::MifObjects},
    {"shp_named_FeatureCodeEnd", "FeatureCodeEnd.shp", "mifdir", Check::MifObjects},
    {"shp_field_name_with_newline", "fn_newline.shp", "shpdir", Check::DbfFields},
};

void PrintTo(const InjectionCase& c, std::ostream* os) {
  *os << c.name;
}

// Files a run leaves in its work directory that a finished run must not leave.
std::string Leftovers(const std::string& dir) {
  std::string found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.find("part") != std::string::npos || name.find(".vecconv-") != std::string::npos)
      found += " " + name;
  }
  return found;
}

class HubSafetyTest : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(HubSafetyTest, EveryObjectArrives) {
  const InjectionCase& c = GetParam();
  ScratchDir dir;
  std::string temp = dir.File("tmp");
  fs::create_directory(temp);
  std::string source = DataPath(std::string("injection/") + c.source);
  std::string target = dir.File(c.target);
  std::string to = c.check == Check::DxfEntities ? ""
                   : c.check == Check::DbfFields ? " -t shp"
                                                 : " -t mif";
  CommandResult r = RunCommand("cd '" + dir.path() + "' && TEMP='" + temp + "' TMPDIR='" + temp +
                               "' '" + VECCONV_EXE + "' -q '" + source + "' '" + target + "'" + to);
  ASSERT_LT(r.exitCode, 128) << r.output;
  EXPECT_TRUE(fs::is_empty(temp)) << "files left in TEMP";
  EXPECT_EQ(Leftovers(dir.path()), "");
  EXPECT_EQ(r.exitCode, 0) << r.output;

  switch (c.check) {
    case Check::DxfEntities:
      EXPECT_EQ(CountDxfEntities(target), 4);
      break;
    case Check::MifRoads:
      EXPECT_EQ(CountMifObjects(target), 2);
      EXPECT_EQ(CountLines(target, ".mid", std::regex(R"(1204\.5|707\.11)")), 2)
          << "rows with their values";
      break;
    case Check::MifTexts:
      EXPECT_EQ(CountLines(target, ".mid", std::regex("alpha|beta")), 2) << "rows kept";
      break;
    case Check::MifObjects:
      EXPECT_EQ(CountMifObjects(target), 2);
      break;
    case Check::DbfFields:
      EXPECT_EQ(DbfFieldCount(FirstFile(target, ".dbf")),
                DbfFieldCount(DataPath("injection/fn_newline.dbf")));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Injection, HubSafetyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InjectionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vecconv::test
