// The MGE importer: class file declarations, record reading and the features it hands the hub.
#include <gtest/gtest.h>

#include <cmath>

#include "MgeTestUtil.h"
#include "TestUtil.h"
#include "formats/mge/MgeClassFile.h"
#include "formats/mge/MgeImporter.h"
#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"

namespace vecconv {
namespace {

using test::ReadVctFeatures;
using test::ScratchDir;
using test::VctFeature;
using test::WriteFile;

struct FieldCase {
  const char* name;
  const char* line;
  char type;
  int width;
  int decimals;
  char unknown;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
  *out << c.line;
}

class FieldLine : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldLine, DeclaresField) {
  const FieldCase& c = GetParam();
  char unknown = 'x';
  FieldDef f = FieldFromLine(c.line, &unknown);
  EXPECT_EQ(f.type, c.type);
  EXPECT_EQ(f.width, c.width);
  EXPECT_EQ(f.decimals, c.decimals);
  EXPECT_EQ(f.outputWidth, c.width);
  EXPECT_EQ(f.outputDecimals, c.decimals);
  EXPECT_EQ(unknown, c.unknown);
}

const FieldCase kFieldCases[] = {
    {"char_with_size", "NAME|C|20", 'C', 20, 0, 0},
    {"char_without_size_keeps_long_values", "NAME|C", 'C', 255, 0, 0},
    {"integer", "COUNT|I", 'I', 11, 0, 0},
    {"short_lower_case", "SMALL|s", 'I', 5, 0, 0},
    {"real", "DEPTH|R", 'F', 12, 3, 0},
    {"double", "BIG|D", 'F', 18, 6, 0},
    {"exponent_width_decimals", "AREA|E|10.2", 'F', 10, 2, 0},
    {"float_letter_as_written_by_exporter", "AREA|F|8.2", 'F', 8, 2, 0},
    {"float_without_decimals", "AREA|F|8", 'F', 8, 0, 0},
    {"date", "DAY|T", 'D', 0, 0, 0},
    {"unknown_letter_read_as_text", "ODD|X|6", 'C', 6, 0, 'X'},
    {"missing_letter", "ODD", 'C', 255, 0, '?'},
};

INSTANTIATE_TEST_SUITE_P(Mge, FieldLine, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The class file of the hand-written data set: a point class with text, real and date fields,
// a strip class, an area class with a real written with the exporter's letter F, and a plain
// line class. Blank lines between blocks are passed over.
std::string ClassFile() {
  return std::string("WELL|") + gbk::kMgePointFeature + "|3\n" +
         "NAME|C|20\n"
         "DEPTH|R\n"
         "DAY|T\n"
         "\n"
         "ROAD|" +
         gbk::kMgeStripFeature + "|1\n" +
         "CLASS|I\n"
         "\n\n"
         "LAKE|" +
         gbk::kMgeAreaFeature + "|1\n" +
         "AREA|F|10.2\n"
         "RIVER|" +
         gbk::kMgeLineFeature + "|0\n";
}

// Records: a point with fractions, a strip record (its width line is no attribute), a record of
// an undeclared class, a TEXT record, an area of two rings with a label block, an area whose
// points close no ring, a line read from the line kept after that area, blank lines where a
// code is expected, and a last point without a final empty line.
std::string DataFile() {
  return "WELL\n"
         "East well\n"
         "12.5\n"
         "20240101\n"
         "734.9 -56.7\n"
         "\n"
         "ROAD\n"
         "3.5\n"
         "7\n"
         "0 0\n"
         "10.5 10.25\n"
         "\n"
         "UNKNOWN\n"
         "1000 1000\n"
         "\n"
         "TEXT\n"
         "2\n"
         "100 200\n"
         "100 300 rest\n"
         "HzSpNorm\n"
         "Hzleft\n"
         "x\n"
         "Hello \xCE\xC4\xD7\xD6\n"
         "x\n"
         "12\n"
         "x\n"
         "LAKE\n"
         "1234.5\n"
         "0 0\n"
         "10 0\n"
         "10 10\n"
         "0 0\n"
         "2 2\n"
         "3 2\n"
         "2 2\n"
         "\n"
         "c\n"
         "5 5\n"
         "x\n"
         "LAKE\n"
         "99\n"
         "0 0\n"
         "1 0\n"
         "1 1\n"
         "\n"
         "RIVER\n"
         "0 0\n"
         "5 5\n"
         "\n"
         "\n"
         "\n"
         "WELL\n"
         "West well\n"
         "1\n"
         "19991231\n"
         "-3.25 4.125";
}

std::string WithLineEnds(const std::string& text, bool crlf) {
  return crlf ? test::CrLf(text) : text;
}

class HandWritten : public ::testing::TestWithParam<bool> {};

TEST_P(HandWritten, ImportsEveryRecordKind) {
  ScratchDir dir;
  bool crlf = GetParam();
  WriteFile(dir.File("set.CLS"), WithLineEnds(ClassFile(), crlf));
  WriteFile(dir.File("set.txt"), WithLineEnds(DataFile(), crlf));
  {
    MgeImporter importer(dir.File("set.txt"), dir.File("set.vct"));
    importer.PrepareLayers();
    importer.WriteVct();
    const auto& layers = importer.layerTable();
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_EQ(layers[0].code, "TEXT");
    EXPECT_EQ(layers[0].kind, kKindAnnotation);
    EXPECT_EQ(layers[1].kind, kKindPoint);
    EXPECT_EQ(layers[2].kind, kKindLine);
    EXPECT_EQ(layers[3].kind, kKindPolygon);
    EXPECT_EQ(layers[4].kind, kKindLine);
    // The bounds cover every coordinate list, the skipped record's too.
    EXPECT_EQ(importer.header().minX, -3.25);
    EXPECT_EQ(importer.header().maxX, 1000);
    EXPECT_EQ(importer.header().minY, -56.7);
    EXPECT_EQ(importer.header().maxY, 1000);
  }
  std::vector<VctFeature> got = ReadVctFeatures(dir.File("set.vct"));

  std::vector<VctFeature> want(6);
  want[0].section = kSectionPoint;
  want[0].code = "WELL";
  want[0].x = 734.9;
  want[0].y = -56.7;
  want[0].values = {"East well", "12.500", "20240101"};
  want[1] = want[0];
  want[1].x = -3.25;
  want[1].y = 4.125;
  want[1].values = {"West well", "1.000", "19991231"};
  want[2].section = kSectionLine;
  want[2].code = "ROAD";
  want[2].xy = {0, 0, 10.5, 10.25};
  want[2].values = {"7"};
  want[3].section = kSectionLine;
  want[3].code = "RIVER";
  want[3].xy = {0, 0, 5, 5};
  want[4].section = kSectionPolygon;
  want[4].code = "LAKE";
  want[4].x = want[4].y = 5;
  want[4].rings = {{0, 0, 10, 0, 10, 10, 0, 0}, {2, 2, 3, 2, 2, 2}};
  want[4].values = {"1234.50"};
  want[5].section = kSectionAnnotation;
  want[5].code = "TEXT";
  want[5].annotation.text = "Hello \xCE\xC4\xD7\xD6";
  want[5].annotation.anchors = {100, 200, 90};
  EXPECT_EQ(got, want);

  ASSERT_EQ(got.size(), 6u);
  const Annotation& a = got[5].annotation;
  EXPECT_EQ(a.fontName, gbk::kSongTi);
  EXPECT_EQ(a.charHeight, 12);
  EXPECT_EQ(a.charWidth, 12);
  EXPECT_EQ(a.fontWeight, 400);
}

INSTANTIATE_TEST_SUITE_P(Mge, HandWritten, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "crlf" : "lf"; });

TEST(MgeImporter, AreaWithoutLabelGetsOriginAndNextCodeFromKeptLine) {
  ScratchDir dir;
  WriteFile(dir.File("a.CLS"), std::string("LAKE|") + gbk::kMgeAreaFeature + "|0\r\n");
  WriteFile(dir.File("a.txt"),
            "LAKE\r\n1 1\r\n2 1\r\n1 2\r\n1 1\r\n\r\nLAKE\r\n7 7\r\n8 7\r\n7 7\r\n\r\n");
  MgeImporter importer(dir.File("a.txt"), dir.File("a.vct"));
  importer.PrepareLayers();
  importer.WriteVct();
  std::vector<VctFeature> got = ReadVctFeatures(dir.File("a.vct"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].x, 0);
  EXPECT_EQ(got[0].y, 0);
  EXPECT_EQ(got[0].rings.size(), 1u);
  EXPECT_EQ(got[1].rings, (std::vector<std::vector<double>>{{7, 7, 8, 7, 7, 7}}));
}

TEST(MgeImporter, ClassFileFoundWithoutRegardToCaseAndManyClasses) {
  ScratchDir dir;
  std::string classes;
  std::string data;
  for (int i = 0; i < 20; ++i) {
    classes += "P" + std::to_string(i) + "|" + gbk::kMgePointFeature + "|0\r\n";
    data += "P" + std::to_string(i) + "\r\n" + std::to_string(i) + " 1\r\n\r\n";
  }
  // A class line without a category word declares a layer that is never written.
  classes += "NOKIND|nothing|0\r\n";
  WriteFile(dir.File("many.cls"), classes);
  WriteFile(dir.File("many.txt"), data);
  MgeImporter importer(dir.File("many.txt"), dir.File("many.vct"));
  importer.PrepareLayers();
  importer.WriteVct();
  EXPECT_EQ(importer.layerTable().size(), 22u);
  EXPECT_EQ(importer.layerTable().back().kind, kKindTable);
  std::vector<VctFeature> got = ReadVctFeatures(dir.File("many.vct"));
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[19].code, "P19");
  EXPECT_EQ(got[19].x, 19);
}

// Class names that differ only in the second byte of a GBK character (丄 ends in 'A', 乤 in
// 'a') are two classes; ASCII letters still match without regard to case. The strip class
// takes a width line, so a record read under the wrong class loses its coordinates.
TEST(MgeImporter, ClassNamesFoldOnlyAsciiLetters) {
  const std::string shang = "\x81\x41", zha = "\x81\x61";
  ScratchDir dir;
  WriteFile(dir.File("g.CLS"), "P" + shang + "|" + gbk::kMgePointFeature + "|0\r\n" + "P" + zha +
                                   "|" + gbk::kMgeStripFeature + "|0\r\n");
  WriteFile(dir.File("g.txt"),
            "p" + shang + "\r\n1 2\r\n\r\np" + zha + "\r\n5\r\n3 4\r\n6 7\r\n\r\n");
  MgeImporter importer(dir.File("g.txt"), dir.File("g.vct"));
  importer.PrepareLayers();
  importer.WriteVct();
  ASSERT_EQ(importer.layerTable().size(), 3u);
  // The hub itself, not a reader of it: each feature under its own class's code.
  const std::string hub = test::ReadFile(dir.File("g.vct"));
  EXPECT_NE(hub.find("PointBegin\r\n1\r\nP" + shang + "\r\n"), std::string::npos) << hub;
  EXPECT_NE(hub.find("LineBegin\r\n1\r\nP" + zha + "\r\n"), std::string::npos) << hub;
  EXPECT_NE(hub.find("3.000000,4.000000\r\n6.000000,7.000000\r\n"), std::string::npos) << hub;
}

// Point records as workers read them in pieces: every field type (an empty text among them),
// codes in another case, a second coordinate line (bounds only), two blank lines now and then;
// record `faultAt` is `fault` instead.
std::string PointRecords(int count, int faultAt, const std::string& fault) {
  std::string data;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    if (i == faultAt) {
      data += fault;
      continue;
    }
    data += i % 11 == 0 ? "well\n" : "WELL\n";
    data += (i % 17 == 0 ? "" : "Well " + n) + "\n" + n + ".25\n2024010" +
            std::to_string(i % 9 + 1) + "\n" + n + ".5 -" + n + "\n";
    if (i % 13 == 0) data += "9999 -9999\n";
    data += i % 7 == 0 ? "\n\n" : "\n";
  }
  return data;
}

class MessageRecorder : public MessageDisplay {
 public:
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

// With three threads or more a point class's records are read in pieces on workers: the hub,
// the warnings and the first fault (and its line) are those of one thread at every count.
TEST(MgeImporter, PiecesOnWorkersGiveWhatOneThreadGives) {
  struct Case {
    const char* name;
    std::string data;
    bool wholePieces;  // nearly every piece taken from the workers
  };
  const std::string bad = "WELL\nx\n1\n20240101\n";
  const Case cases[] = {
      {"clean", PointRecords(400, 0, ""), true},
      {"crlf", test::CrLf(PointRecords(400, 0, "")), true},
      {"another_class_among_them", PointRecords(400, 200, "RIVER\n0 0\n5 5\n\n"), false},
      {"no_coordinates", PointRecords(400, 200, bad + "\n"), false},
      {"coordinate_line_without_y", PointRecords(400, 200, bad + "734.9\n\n"), false},
      {"coordinate_not_finite", PointRecords(400, 200, bad + "1e999 2\n\n"), false},
      {"file_ends_inside_a_record", PointRecords(400, 0, "") + "WELL\nonly\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.File("p.CLS"), ClassFile());
    WriteFile(dir.File("p.txt"), c.data);
    std::string first;
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      SetConversionThreads(threads);
      MgeImporter::SetPieceBytes(256);
      MessageRecorder messages;
      std::string got;
      try {
        DisplayScope scope(nullptr, &messages);
        MgeImporter importer(dir.File("p.txt"), dir.File("p.vct"));
        importer.PrepareLayers();
        importer.WriteVct();
        got = test::ReadFile(dir.File("p.vct"));
      } catch (const Error& e) {
        got = e.what();
      }
      MgeImporter::SetPieceBytes(std::size_t(1) << 18);
      SetConversionThreads(0);
      for (const std::string& text : messages.texts) got += "\n" + text;
      if (threads == 1) first = got;
      EXPECT_TRUE(got == first) << got.substr(0, 300);
      if (threads == 8) {
        EXPECT_GT(MgeImporter::PiecesTaken(), c.wholePieces ? 60u : 2u);
      }
    }
  }
}

struct FailureCase {
  const char* name;
  const char* classFile;  // null: no class file
  const char* dataFile;   // null: no data file
  const char* message;    // part of the error's text
  bool formatError;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class ImportFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ImportFailure, FailsWithMessage) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  if (c.classFile) WriteFile(dir.File("f.CLS"), test::CrLf(c.classFile));
  if (c.dataFile) WriteFile(dir.File("f.txt"), test::CrLf(c.dataFile));
  auto run = [&] {
    MgeImporter importer(dir.File("f.txt"), dir.File("f.vct"));
    importer.PrepareLayers();
    importer.WriteVct();
  };
  // The same first fault whether features are formatted at once or on workers.
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    SetConversionThreads(threads);
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_TRUE(c.formatError) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const FileError& e) {
      EXPECT_FALSE(c.formatError) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  SetConversionThreads(0);
}

const FailureCase kFailureCases[] = {
    {"no_class_file", nullptr, "P\n1 1\n\n", "Cant't open input file! (", false},
    {"no_data_file", "P|x|0\n", nullptr, "Cant't open input file! (", false},
    {"class_file_ends_inside_block", "P|x|3\nA|C|2\n", "", "ends after 1 of the 3 fields", true},
    {"truncated_attribute_lines", "W|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|2\nA|C|5\nB|I\n",
     "W\nonly one\n", "ends inside a record", true},
    {"coordinate_line_without_y", "W|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|0\n", "W\n734.9\n\n",
     "without a y value", true},
    {"truncated_text_record", "", "TEXT\n2\n1 2 3\n", "ends inside a record", true},
    // A record cut short anywhere is named before what the first pass finds in its own
    // records: a coordinate line without y, or one no format can hold.
    {"cut_record_after_bad_coordinate",
     "W|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|0\nB|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|2\nA|C|5\nB|I\n",
     "W\n734.9\n\nB\nonly one\n", "ends inside a record", true},
    {"cut_record_after_infinite_coordinate",
     "W|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|0\nB|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|2\nA|C|5\nB|I\n",
     "W\n1 2\n\nW\n1e999 2\n\nB\nonly one\n", "ends inside a record", true},
    // A width no value could fill is refused before a record of it is made.
    {"char_width_beyond_65535", "W|\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF|1\nNAME|C|2000000000\n",
     "W\nx\n1 1\n\n", "f.CLS:2: the field NAME of class W declares the width 2000000000", true},
    {"real_decimals_beyond_255", "W|x|1\nV|E|10.999\n", "", "declares the width", true},
    // Files that hold nothing of the format are no MGE data, not an empty result.
    {"empty_files", "", "", "f.txt: no class lines in", true},
    {"words", "lake road map\nthe town\n", "lake road map\nthe town\n", "no class lines in", true},
};

INSTANTIATE_TEST_SUITE_P(Mge, ImportFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vecconv
