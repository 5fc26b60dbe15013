// The MGE exporter: the bytes of the class and data files, and its failures.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "formats/mge/MgeExporter.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace vecconv {
namespace {

using test::CrLf;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Both tests build their input as kHead, kLayers, kFeatures in that order, which gives one
// complete VCT text: head, layer codes, field tables, then features with their attribute rows. The
// separator named here is the comma that the coordinate and attribute lines below use.
constexpr char kHead[] =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\n"
    "MinX: 0\nMinY: 0\nMaxX: 10\nMaxY: 10\nScaleM: 10000\nSeparator: ,\nHeadEnd\n";

// A point layer (text, narrow real, date), a line layer (text of width 0, wide real, integer),
// a polygon layer whose ring is stored open, and an annotation layer.
constexpr char kLayers[] =
    "FeatureCodeBegin\n"
    "WELL,WELL,Point,0,WELL,0\n"
    "ROAD,ROAD,Line,0,ROAD,0\n"
    "LAKE,LAKE,Polygon,0,LAKE,0\n"
    "NOTE,NOTE,Annotation,0,NOTE,0\n"
    "FeatureCodeEnd\n"
    "TableStructureBegin\n"
    "WELL,3\nNAME,Char,10\nDEPTH,Float,8,2\nDAY,Date\n"
    "ROAD,3\nCODE,Char,0\nLEN,Float,18,6\nCLASS,Integer,4\n"
    "LAKE,0\n"
    "NOTE,0\n"
    "TableStructureEnd\n";

// Ids start again at 1 in each section, so an attribute row finds its feature by the table's layer
// code and the id together. In the ROAD row, "1,,123.5,7" leaves CODE empty, which is a different
// case from the second WELL, whose row is absent altogether.
constexpr char kFeatures[] =
    "PointBegin\n"
    "1\nWELL\nWELL\n1\n734.9,-56.7\n\n"
    "2\nWELL\nWELL\n1\n1,2\n\n"  // no attribute row
    "PointEnd\n"
    "LineBegin\n"
    "1\nROAD\nROAD\n1\n2\n0,0\n10.5,10.25\n\n"
    "LineEnd\n"
    "PolygonBegin\n"
    "1\nLAKE\nLAKE\n5,5\n4\n0,0\n10,0\n10,10\n0,10\n0\n\n"
    "PolygonEnd\n"
    "AnnotationBegin\n"
    "1\nNOTE\nNOTE\nSimSun\n0\n400,0,F\n2,2\n0\nhello\n1\n1,1,0\n\n"
    "AnnotationEnd\n"
    "AttributeBegin\n"
    "WELL\n1,abc,12.346,2024-01-15\nTableEnd\n"
    "ROAD\n1,,123.5,7\nTableEnd\n"
    "AttributeEnd\n";

// Runs one whole export. The header has to be read before the layers, and the layers before the
// features. An exception from any step passes straight through, which the failure test relies on.
// The exporter is destroyed on return, before the callers look at the files.
void Export(const std::string& vct, const std::string& target) {
  MgeExporter exporter(vct, target);
  // ASSERT_EQ needs a function that returns void, and on failure it leaves this helper only, so
  // the calling test goes on to its own checks.
  ASSERT_EQ(exporter.ReadVctHeader(), 0);
  exporter.ReadVctLayers();
  exporter.ConvertFeatures();
}

TEST(MgeExporter, WritesClassBlocksAndRecords) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), std::string(kHead) + kLayers + kFeatures);
  Export(dir.File("in.vct"), dir.File("out.txt"));

  // The class file takes the target's name with the extension CLS. Width and decimals are joined
  // by a point, so Float 8,2 becomes F|8.2 while the wider Float 18,6 becomes D|18.6. A text width
  // of 0 and a date are written without a size. The annotation layer gets no block, and LAKE still
  // gets one with a field count of 0.
  EXPECT_EQ(ReadFile(dir.File("out.CLS")), CrLf(std::string("WELL|") + gbk::kMgePointFeature +
                                                "|3\n"
                                                "NAME|C|10\n"
                                                "DEPTH|F|8.2\n"
                                                "DAY|T\n"
                                                "ROAD|" +
                                                gbk::kMgeLineFeature +
                                                "|3\n"
                                                "CODE|C\n"
                                                "LEN|D|18.6\n"
                                                "CLASS|I|4\n"
                                                "LAKE|" +
                                                gbk::kMgeAreaFeature + "|0\n"));
  // Numbers are padded on the left to the field's width: 12.346 with two decimals is 12.35, five
  // characters after three spaces for width 8. Each field without a value gives 0000, for the WELL
  // without a row as for the empty CODE, so the line count per record stays fixed. The open ring
  // of four points gains a fifth equal to its first, and the label follows in a block of its own
  // under the code c.
  EXPECT_EQ(ReadFile(dir.File("out.txt")), CrLf("WELL\n"
                                                "abc\n"
                                                "   12.35\n"
                                                "2024-01-15\n"
                                                "734.900000 -56.700000\n"
                                                "\n"
                                                "WELL\n"
                                                "0000\n"
                                                "0000\n"
                                                "0000\n"
                                                "1.000000 2.000000\n"
                                                "\n"
                                                "ROAD\n"
                                                "0000\n"
                                                "        123.500000\n"
                                                "   7\n"
                                                "0.000000 0.000000\n"
                                                "10.500000 10.250000\n"
                                                "\n"
                                                "LAKE\n"
                                                "0.000000 0.000000\n"
                                                "10.000000 0.000000\n"
                                                "10.000000 10.000000\n"
                                                "0.000000 10.000000\n"
                                                "0.000000 0.000000\n"
                                                "\n"
                                                "c\n"
                                                "5.000000 5.000000\n"
                                                "\n"));
}

TEST(MgeExporter, TargetOrClassFileThatCannotBeCreatedFailsAndLeavesNoFiles) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), std::string(kHead) + kLayers + kFeatures);
  // The parent directory does not exist, and the next check shows that the exporter does not
  // create it on the way to failing.
  EXPECT_THROW(Export(dir.File("in.vct"), dir.File("missing/out.txt")), FileError);
  EXPECT_FALSE(IsDirectory(dir.File("missing")));

  MakeDirectory(dir.File("blocked.CLS"));  // the class file's name is taken by a directory
  EXPECT_THROW(Export(dir.File("in.vct"), dir.File("blocked.txt")), FileError);
  // The data file could have been created here, since only the class file's name is taken. Its
  // absence shows that a failure over one file of the pair does not leave the other behind.
  EXPECT_FALSE(FileExists(dir.File("blocked.txt")));
}

}  // namespace
}  // namespace vecconv
