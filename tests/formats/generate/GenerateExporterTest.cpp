// The Generate writer: the three text files and the dBASE tables, from small inline VCT files;
// ogrinfo reads the tables where it is installed.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "formats/generate/GenerateExporter.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "vct/GeometryFixture.h"

namespace vecconv {
namespace {

std::string Vct(int topo, const std::string& codes, const std::string& tables,
                const std::string& rest) {
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nDim: 2\nTopo: " + std::to_string(topo) +
         "\nSeparator: ,\nHeadEnd\n\nFeatureCodeBegin\n" + codes +
         "FeatureCodeEnd\n\nTableStructureBegin\n" + tables + "TableStructureEnd\n\n" + rest;
}

struct Output {
  std::string main, labels, annotations;
};

Output Export(const test::ScratchDir& dir, const std::string& vct) {
  test::WriteFile(dir.File("in.vct"), vct);
  GenerateExporter exporter(dir.File("in.vct"), dir.File("out.arc"));
  EXPECT_EQ(exporter.ReadVctHeader(), 0);
  exporter.ReadVctLayers();
  exporter.ConvertFeatures();
  return {test::ReadFile(dir.File("out.arc")), test::ReadFile(dir.File("out.LAB")),
          test::ReadFile(dir.File("out.ANO"))};
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(GenerateExporter, LayerWithoutFeaturesGivesEmptyFilesAndAnEmptyTable) {
  test::ScratchDir dir;
  Output out = Export(dir, Vct(0, "p,p,Point,0,p,0\n", "p,0\n", "PointBegin\nPointEnd\n"));
  EXPECT_EQ(out.main, "END\r\n");
  EXPECT_EQ(out.labels, "END\r\n");
  EXPECT_EQ(out.annotations, "END\r\n");
  const std::string dbf = test::ReadFile(dir.File("p.DBF"));
  ASSERT_EQ(dbf.size(), 65u);  // header and the identifier descriptor, no rows, no end marker
  const unsigned char* h = Bytes(dbf);
  std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  EXPECT_EQ(h[0], 3);
  EXPECT_EQ(h[1], date.tm_year);  // years since 1900, as dBASE readers count them
  EXPECT_EQ(h[2], date.tm_mon + 1);
  EXPECT_EQ(h[3], date.tm_mday);
  EXPECT_EQ(LoadU32Le(h + 4), 0u);
  EXPECT_EQ(LoadU16Le(h + 8), 65);
  EXPECT_EQ(LoadU16Le(h + 10), 11);
  EXPECT_EQ(dbf.substr(32, 12), std::string("P#\0\0\0\0\0\0\0\0\0N", 12));
  EXPECT_EQ(h[48], 10);
  EXPECT_EQ(h[64], 13);
}

const std::string kCodes =
    "W,W,Point,0,W,0\nR,R,Line,0,R,0\nA,A,Polygon,0,A,0\nT,T,Annotation,0,T,0\n";
const std::string kFeatures =
    "PointBegin\n1\nW\nW\n1\n1.5,2.5\nPointEnd\n"
    "LineBegin\n2\nR\nR\n1\n3\n0,0\n1,1\n2,0\nLineEnd\n"
    "PolygonBegin\n3\nA\nA\n0.5,0.5\n3\n0,0\n1,0\n0,0\n2\n5,5\n6,6\n0\nPolygonEnd\n"
    "AnnotationBegin\n4\nT\nT\nArial\n0\n400,0,F\n2.5,2\n0\nMain St\n1\n7,8,30\n"
    "AnnotationEnd\n";

TEST(GenerateExporter, WritesGeometryIntoTheThreeTextFiles) {
  test::ScratchDir dir;
  Output out = Export(dir, Vct(0, kCodes, "W,0\nR,0\nA,0\nT,0\n", kFeatures));
  EXPECT_EQ(out.main, test::CrLf("2\n0.000000 0.000000\n1.000000 1.000000\n2.000000 0.000000\nEND\n"
                                 "3\n0.000000 0.000000\n1.000000 0.000000\n0.000000 0.000000\nEND\n"
                                 "3\n5.000000 5.000000\n6.000000 6.000000\nEND\nEND\n"));
  EXPECT_EQ(out.labels, test::CrLf("1 1.500000 2.500000\n3 0.500000 0.500000\nEND\n"));
  EXPECT_EQ(out.annotations, test::CrLf("7.000000 8.000000 30.000000 2.500000 Main St\nEND\n"));
  // No attribute rows: every table holds its header only.
  for (const char* name : {"W.DBF", "R.DBF", "A.DBF", "T.DBF"}) {
    EXPECT_EQ(LoadU32Le(Bytes(test::ReadFile(dir.File(name))) + 4), 0u) << name;
  }
}

TEST(GenerateExporter, PolygonsOfATopologicalFileGoOnlyToTheLabels) {
  test::ScratchDir dir;
  Output out = Export(dir, Vct(2, "A,A,Polygon,0,A,0\n", "A,0\n",
                               "PolygonBegin\n9\nA\nA\n4,5\n3\n1,-2,0\nPolygonEnd\n"));
  EXPECT_EQ(out.main, "END\r\n");
  EXPECT_EQ(out.labels, test::CrLf("9 4.000000 5.000000\nEND\n"));
}

// Curves as polylines that follow them, a composite line as one block per line under its id;
// the lines of a topological file are written, so its polygons need no rings of their own.
TEST(GenerateExporter, CurvesAndCompositeLinesComeOutResolved) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), test::kCurvesAndLineIdsVct);
  const std::string target = dir.File("out.arc");
  test::CommandResult run = test::RunVecconv("'" + dir.File("in.vct") + "' '" + target + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(target + test::kUnknownPartWarning), std::string::npos) << run.output;

  // Blocks of the main file: the id line, then the points up to END.
  std::vector<std::pair<long, std::vector<double>>> blocks;
  const std::string main = test::ReadFile(target);
  for (std::size_t at = 0, end; (end = main.find("END\r\n", at)) != std::string::npos;
       at = end + 5) {
    std::vector<double> numbers = test::NumbersIn(main.substr(at, end - at));
    if (numbers.empty()) break;  // the file's final END
    blocks.emplace_back(static_cast<long>(numbers[0]),
                        std::vector<double>(numbers.begin() + 1, numbers.end()));
  }
  ASSERT_EQ(blocks.size(), 6u);
  std::vector<long> ids;
  for (const auto& block : blocks) ids.push_back(block.first);
  EXPECT_EQ(ids, (std::vector<long>{1, 2, 3, 4, 5, 5}));
  test::ExpectCircleOfLine3(blocks[2].second);
  test::ExpectEllipseOfLine4(blocks[3].second);
  EXPECT_EQ(blocks[4].second, (std::vector<double>{0, 0, 10, 0}));
  EXPECT_EQ(blocks[5].second, (std::vector<double>{10, 0, 10, 10, 0, 0}));
  EXPECT_EQ(test::ReadFile(dir.File("out.LAB")),
            test::CrLf("20 7.000000 2.000000\n21 5.000000 5.000000\nEND\n"));
}

// Fields C(20), I(8), a date (no column), F(10, 3) with a name longer than ten characters and
// a lower-case GBK name whose second byte looks like a lower-case letter.
const std::string kTableCodes = "road,road,Line,0,road,0\n";
const std::string kTables =
    "road,4\nname,Char,20\ncount,Integer,8\nbuilt,Date\nlength_in_metres,Float,10,3\n";
const std::string kRows =
    "LineBegin\n7\nroad\nroad\n1\n2\n0,0\n1,1\n\n8\nroad\nroad\n1\n2\n0,0\n1,1\n"
    "\n9\nroad\nroad\n1\n2\n0,0\n1,1\nLineEnd\n"
    "AttributeBegin\nroad\n7,Main,42,2001-03-05,1234.5678\n"
    "8,A very long street name indeed,-7,,99999999\nTableEnd\nAttributeEnd\n";

TEST(GenerateExporter, CharacterAndIntegerFieldsGiveTheirRowLength) {
  test::ScratchDir dir;
  Export(dir, Vct(0, "a,a,Point,0,a,0\n", "a,2\nname,Char,20\nn,Integer,8\n", ""));
  const std::string dbf = test::ReadFile(dir.File("a.DBF"));
  ASSERT_EQ(dbf.size(), 129u);
  EXPECT_EQ(LoadU16Le(Bytes(dbf) + 8), 129);
  EXPECT_EQ(LoadU16Le(Bytes(dbf) + 10), 39);
}

TEST(GenerateExporter, WritesTheTableHeaderAndRows) {
  test::ScratchDir dir;
  Export(dir, Vct(0, kTableCodes, kTables, kRows));
  const std::string dbf = test::ReadFile(dir.File("road.DBF"));
  const unsigned char* h = Bytes(dbf);
  ASSERT_GE(dbf.size(), 129u);
  EXPECT_EQ(LoadU16Le(h + 8), 161);  // 65 + 32 * 3 descriptors after the first
  EXPECT_EQ(LoadU16Le(h + 10), 11 + 20 + 8 + 10);
  EXPECT_EQ(LoadU32Le(h + 4), 2u);  // feature 9 has no row
  EXPECT_EQ(dbf.substr(32, 12), std::string("ROAD#\0\0\0\0\0\0N", 12));
  EXPECT_EQ(dbf.substr(64, 12), std::string("NAME\0\0\0\0\0\0\0C", 12));
  EXPECT_EQ(h[64 + 16], 20);
  EXPECT_EQ(dbf.substr(96, 12), std::string("COUNT\0\0\0\0\0\0N", 12));
  EXPECT_EQ(dbf.substr(128, 12), std::string("LENGTH_IN_\0F", 12));
  EXPECT_EQ(h[128 + 16], 10);
  EXPECT_EQ(h[128 + 17], 3);
  EXPECT_EQ(h[160], 13);
  ASSERT_EQ(dbf.size(), 161u + 2 * 49);
  EXPECT_EQ(dbf.substr(161, 49),
            " "
            "         7"
            "Main                "
            "      42"
            "  1234.568");
  // A value too wide for its column is asterisks, not a different number.
  EXPECT_EQ(dbf.substr(210, 49),
            " "
            "         8"
            "A very long street n"
            "      -7"
            "**********");
}

TEST(GenerateExporter, UpperCasesGbkNamesWithoutBreakingCharacters) {
  test::ScratchDir dir;
  // 路 is D0 73 in GBK: its second byte is an 's' that must stay as it is.
  Export(dir, Vct(0, "r,r,Point,0,r,0\n", "r,1\nx\xD0\x73\xD0\x73\xD0\x73\xD0\x73\xD0\x73,Char,4\n",
                  ""));
  const std::string dbf = test::ReadFile(dir.File("r.DBF"));
  ASSERT_GE(dbf.size(), 97u);
  // Ten bytes at most, and never half a character.
  EXPECT_EQ(dbf.substr(64, 11), std::string("X\xD0\x73\xD0\x73\xD0\x73\xD0\x73\0\0", 11));
}

// Both layers wrote T.DBF at once, and the export failed on valid input.
TEST(GenerateExporter, LayersSharingATableGetATableEach) {
  test::ScratchDir dir;
  Export(dir, Vct(0, "A,towns,Point,0,T,0\nB,wells,Point,0,t,0\n", "T,1\nNAME,Char,4\n",
                  "PointBegin\n1\nA\ntowns\n1\n1,1\n\n2\nB\nwells\n1\n2,2\nPointEnd\n"
                  "AttributeBegin\nT\n1,one\n2,two\nTableEnd\nAttributeEnd\n"));
  const std::string first = test::ReadFile(dir.File("T.DBF"));
  EXPECT_EQ(LoadU32Le(Bytes(first) + 4), 1u);
  EXPECT_NE(first.find("one"), std::string::npos);
  // The table structure belongs to the first layer that names it; the second gets an empty
  // table of its own.
  EXPECT_TRUE(FileExists(dir.File("t_2.DBF")));
}

TEST(GenerateExporter, TableThatCannotBeCreatedIsAFileError) {
  // The first table, and the last one, when the tables before it are already in place.
  for (const std::string blocked : {"W", "T"}) {
    SCOPED_TRACE(blocked);
    test::ScratchDir dir;
    MakeDirectory(dir.File(blocked + ".DBF"));  // a directory where the table should go
    test::WriteFile(dir.File("in.vct"), Vct(0, kCodes, "W,0\nR,0\nA,0\nT,0\n", kFeatures));
    try {
      GenerateExporter exporter(dir.File("in.vct"), dir.File("out.arc"));
      ASSERT_EQ(exporter.ReadVctHeader(), 0);
      exporter.ReadVctLayers();
      exporter.ConvertFeatures();
      FAIL() << "no error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(blocked + ".DBF"), std::string::npos) << e.what();
    }
    // Once the exporter is gone, nothing that looks like a finished conversion is left behind.
    EXPECT_FALSE(FileExists(dir.File("out.arc")));
    EXPECT_FALSE(FileExists(dir.File("out.LAB")));
    for (const char* table : {"W.DBF", "R.DBF", "A.DBF"})
      EXPECT_FALSE(std::filesystem::is_regular_file(dir.File(table))) << table;
  }
}

TEST(GenerateExporter, OgrinfoReadsTheTables) {
  if (!test::HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo is not installed";
  test::ScratchDir dir;
  Export(dir, Vct(0, kTableCodes, kTables, kRows));
  test::CommandResult r = test::RunCommand("ogrinfo -ro -al '" + dir.File("road.DBF") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Feature Count: 2"), std::string::npos) << r.output;
  for (const char* expected :
       {") = 7\n", "NAME (String) = Main", "COUNT (Integer) = 42", "LENGTH_IN_ (Real) = 1234.568",
        ") = 8\n", "NAME (String) = A very long street n", "COUNT (Integer) = -7"}) {
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
}

}  // namespace
}  // namespace vecconv
