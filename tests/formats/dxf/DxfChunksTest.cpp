// The DXF reader on worker threads: pieces of the ENTITIES section parsed apart and kept in
// file order give the hub, the messages and the errors of one thread.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "formats/dxf/DxfImporter.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"

namespace vecconv {
namespace {

struct Result {
  std::string hub;
  std::vector<std::pair<std::string, long>> skipped;
  std::string error;       // "line: message" of a FormatError
  std::size_t pieces = 0;  // read by the workers
};

Result ImportWith(const std::string& dxfPath, int threads) {
  SetConversionThreads(threads);
  struct Restore {
    std::size_t chunkBytes = DxfImporter::ChunkBytes();
    ~Restore() {
      SetConversionThreads(0);
      DxfImporter::SetChunkBytes(chunkBytes);
    }
  } restore;
  DxfImporter::SetChunkBytes(512);  // dozens of pieces in a small file
  test::ScratchDir dir;
  const std::string vct = dir.File("out.vct");
  Result result;
  DxfImporter importer(dxfPath, vct);
  try {
    importer.PrepareLayers();
    importer.WriteVct();
    result.skipped = importer.skippedEntities();
    result.hub = test::ReadFile(vct);
  } catch (const FormatError& e) {
    result.error = std::to_string(e.line()) + ": " + e.what();
  }
  result.pieces = importer.chunksCommitted();
  return result;
}

std::string Number(int i) {
  return std::to_string(i) + "." + std::to_string(i % 7);
}

// Entities of every family on interleaved layers, with codes padded and not, POLYLINE runs
// longer than a piece (holding lines it absorbs, other entities and vertices without x or y),
// entity types that are counted; long stretches of one family on one layer, broken by an
// entity with two groups 8 and one with none, then on another layer, and lines of one layer
// absorbed by a POLYLINE;
// entities after the section's end and, last, an entity longer than a piece.
std::string Body() {
  std::string b;
  for (int i = 0; i < 400; ++i) {
    const std::string layer = "L" + std::to_string(i % 3);
    const std::string code0 = i % 2 == 0 ? "  0" : "0";
    switch (i % 8) {
      case 0:
        b += code0 + "\nPOINT\n  8\n" + layer + "\n 10\n" + Number(i) + "\n 20\n" + Number(i + 1) +
             "\n";
        break;
      case 1:
        b += code0 + "\nLINE\n8\n" + layer + "\n10\n" + Number(i) + "\n20\n1\n11\n2\n21\n" +
             Number(i) + "\n";
        break;
      case 2: {
        b += code0 + "\nPOLYLINE\n8\n" + layer + "\n66\n1\n70\n" + std::to_string(i % 16 == 2) +
             "\n";
        for (int v = 0; v < 40; ++v) {
          b += "  0\nVERTEX\n8\n" + layer + "\n";
          if (v % 5 != 3) b += " 10\n" + Number(v) + "\n";
          if (v % 7 != 4) b += " 20\n" + Number(i + v) + "\n";
          if (v == 10) b += "0\nLINE\n8\nINSIDE\n10\n0\n20\n0\n11\n1\n21\n1\n";
          if (v == 20) b += "0\nPOINT\n8\nINSIDE\n10\n5\n20\n5\n0\nINSERT\n8\n0\n";
        }
        b += "0\nSEQEND\n8\n" + layer + "\n";
        break;
      }
      case 3:
        b += code0 + "\nTEXT\n8\n" + layer + "\n10\n" + Number(i) +
             "\n20\n3\n40\n2.5\n1\n  0\n72\n" + std::to_string(i % 3) + "\n11\n4\n21\n5\n";
        break;
      case 4:
        b += code0 + "\nSOLID\n8\n" + layer + "\n10\n0\n20\n0\n11\n" + Number(i) +
             "\n21\n0\n12\n0\n22\n1\n13\n1\n23\n1\n";
        break;
      case 5:
        b += code0 + "\nLWPOLYLINE\n8\n" + layer + "\n90\n3\n70\n1\n10\n0\n20\n0\n10\n" +
             Number(i) + "\n20\n1\n10\n2\n20\n2\n";
        break;
      case 6:
        b += code0 + "\nCIRCLE\n10\n1\n20\n2\n40\n" + Number(i) + "\n0\nHATCH\n8\n" + layer + "\n";
        break;
      default:
        b += code0 + "\nARC\n8\n" + layer + "\n10\n1\n20\n2\n40\n3\n50\n" + std::to_string(i) +
             "\n51\n" + std::to_string(i + 90) + "\n";
        break;
    }
  }
  for (int i = 0; i < 300; ++i) {
    const std::string layer = i == 120   ? "8\nRUN\n8\nTWICE\n"
                              : i == 200 ? ""
                              : i < 250  ? "8\nRUN\n"
                                         : "8\nNEXT\n";
    b += "0\nPOINT\n" + layer + "10\n" + Number(i) + "\n20\n" + Number(i * 3) + "\n";
  }
  for (int i = 0; i < 60; ++i) {
    b += i % 20 == 7 ? "0\nARC\n8\nRUN\n10\n1\n20\n2\n40\n3\n50\n0\n51\n" + Number(i) + "\n"
                     : "0\nLINE\n8\nRUN\n10\n" + Number(i) + "\n20\n1\n11\n2\n21\n3\n";
  }
  b += "0\nPOLYLINE\n8\nRUN\n66\n1\n70\n0\n0\nVERTEX\n10\n1\n20\n1\n";
  for (int i = 0; i < 30; ++i) b += "0\nLINE\n8\nABSORBED\n10\n" + Number(i) + "\n20\n1\n";
  b += "0\nVERTEX\n10\n2\n20\n2\n0\nSEQEND\n";
  b += "0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n0\nPOINT\n8\nLATE\n10\n1\n20\n2\n";
  b += "0\nLWPOLYLINE\n8\nLONG\n";
  for (int v = 0; v < 100; ++v) b += "10\n" + Number(v) + "\n20\n" + Number(v * 2) + "\n";
  return "0\nSECTION\n2\nENTITIES\n" + b + "0\nENDSEC\n0\nEOF\n";
}

TEST(DxfChunks, WorkersGiveTheHubOfOneThread) {
  const std::string body = Body();
  const std::string withCrLf = test::CrLf(body);
  struct Case {
    const char* name;
    std::string dxf;
  };
  const Case cases[] = {{"line_feeds", body}, {"crlf", withCrLf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    test::WriteFile(dir.File("in.dxf"), c.dxf);
    const Result one = ImportWith(dir.File("in.dxf"), 1);
    ASSERT_EQ(one.error, "");
    ASSERT_NE(one.hub.find("INSIDEP"), std::string::npos);  // the POINT inside a run
    ASSERT_NE(one.hub.find("TWICEP"), std::string::npos);
    for (int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      const Result many = ImportWith(dir.File("in.dxf"), threads);
      EXPECT_GT(many.pieces, 100u);
      EXPECT_TRUE(one.hub == many.hub);
      EXPECT_EQ(one.skipped, many.skipped);
    }
  }
}

// A code line that is no number, late in the file: in a piece of its own, or where a value
// "  0" before a name made the cut fall inside a pair; the message and line are those of one
// thread.
TEST(DxfChunks, ErrorInALaterPieceIsReportedAsOneThreadReportsIt) {
  std::string points;
  for (int i = 0; i < 200; ++i) points += "0\nPOINT\n8\nA\n10\n" + Number(i) + "\n20\n2\n";
  const std::string open = "0\nSECTION\n2\nENTITIES\n";
  const std::string rest = points + "0\nENDSEC\n0\nEOF\n";
  struct Case {
    const char* name;
    std::string dxf;
  };
  const Case cases[] = {
      {"letters_as_code", open + points + "0\nLINE\n8\nA\nx1\n1\n" + rest},
      {"value_zero_before_a_name", open + points + "0\nTEXT\n8\nA\n1\n  0\nLINE\n8\nA\n" + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    test::WriteFile(dir.File("in.dxf"), c.dxf);
    const Result one = ImportWith(dir.File("in.dxf"), 1);
    EXPECT_NE(one.error, "");
    for (int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      const Result many = ImportWith(dir.File("in.dxf"), threads);
      EXPECT_EQ(many.error, one.error);
      EXPECT_GT(many.pieces, 3u);  // the pieces before the one with the fault
    }
  }
}

}  // namespace
}  // namespace vecconv
