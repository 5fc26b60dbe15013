// The opening scan on several threads, with ranges small enough to cut records, rows and line
// ends anywhere, finds what the scan on one thread finds: runs, sections, the row index, counts,
// watched lines and the first error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"

namespace vecconv::test {
namespace {

// Everything Open gives, or the error it throws.
std::string ScanOf(const std::string& path, bool withRuns, int threads, std::int64_t rangeBytes) {
  SetConversionThreads(threads);
  VctReader::SetScanRangeBytes(rangeBytes);
  std::string out;
  try {
    RowIndexOptions options;
    options.stride = 3;  // marks at many rows, so that ranges begin between them
    VctReader reader(path, options);
    reader.WatchLines({"WATCHED"});
    std::vector<VctFeatureRun> runs;
    const bool opened = withRuns ? reader.OpenWithRuns(runs) : reader.Open();
    out = opened ? "vct\n" : "not vct\n";
    for (const VctFeatureRun& r : runs)
      out += std::to_string(r.position.offset) + "@" + std::to_string(r.position.line) + " s" +
             std::to_string(r.position.section) + " l" + std::to_string(r.layer) + " n" +
             std::to_string(r.count) + " u" + std::to_string(r.unknownLineTypes) + " m" +
             std::to_string(r.maxId) + "\n";
    if (opened) out += reader.DescribeScan();
    if (opened) out += "watched " + std::to_string(reader.WatchedLine(0).offset) + "\n";
  } catch (const Error& e) {
    out += std::string("error: ") + e.what();
  }
  return out;
}

void ExpectSameScans(const std::string& path) {
  struct Restore {
    ~Restore() {
      SetConversionThreads(0);
      VctReader::SetScanRangeBytes(0);
    }
  } restore;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  for (bool withRuns : {true, false}) {
    const std::string one = ScanOf(path, withRuns, 1, 0);
    for (int threads : {2, 3, 8}) {
      for (std::int64_t range : {1, 7, 64, 500, 4096}) {
        if (size / range > 5000) continue;  // a range a line at most in big files
        EXPECT_EQ(ScanOf(path, withRuns, threads, range), one)
            << path << (withRuns ? " with runs" : " plain") << ", " << threads << " threads, "
            << range << "-byte ranges";
      }
    }
  }
}

const char kHead[] =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVersion: 1.0\nDim: 2\nTopo: 0\nSeparator: ,\nHeadEnd\n"
    "FeatureCodeBegin\n"
    "10,wells,Point,0,wells,0\n"
    "20,roads,Line,0,roads,0\n"
    "30,lakes,Polygon,0,lakes,0\n"
    "40,notes,Annotation,0,notes,0\n"
    "FeatureCodeEnd\n"
    "TableStructureBegin\nwells,1\nN,Integer,5\nroads,1\nN,Integer,5\nTableStructureEnd\n";

// Records whose code, layer name and point type read as ids; runs of two layers and a code no
// layer has; lines of every kind; a polygon with two rings; annotations with an empty text.
std::string Features() {
  std::string s = "PointBegin\n";
  for (int i = 1; i <= 40; ++i)
    s += std::to_string(i) + "\n" +
         (i % 5 == 0 ? "99"
          : i % 3    ? "10"
                     : "20") +
         "\n10\n" + (i % 4 ? "1" : "3") + "\n" + std::to_string(i) + ".5,2\n" +
         (i % 4 ? "" : "3,4\n") + (i % 2 ? "\n" : "");
  s += "PointEnd\nLineBegin\n";
  for (int i = 41; i <= 60; ++i) {
    s += std::to_string(i) + "\n20\nroads\n" + (i % 6 == 0 ? "100\n3\n1,-2,\n3\n" : "");
    if (i % 6 != 0) s += (i % 7 ? "1" : "9") + std::string("\n2\n1,1\n2,2\n");
  }
  s += "LineEnd\nPolygonBegin\n";
  for (int i = 61; i <= 70; ++i)
    s += std::to_string(i) + "\n30\nlakes\n0.5,0.5\n2\n0,0\n1,1\n1\n5,5\n0\n";
  s += "PolygonEnd\nAnnotationBegin\n";
  for (int i = 71; i <= 76; ++i)
    s += std::to_string(i) + "\n40\nnotes\nF\n0\n400,0,N\n1,2\n0\n" + (i % 2 ? "" : "PointEnd") +
         "\n" + std::to_string(i % 3) + "\n" + (i % 3 ? "1,2,0\n" : "") +
         (i % 3 == 2 ? "3,4,0\n" : "");
  s += "AnnotationEnd\n";
  return s;
}

// Rows in id order past many marks, a table in two blocks, a table whose ids go down, rows
// whose values hold quotes and separators.
std::string Rows() {
  std::string s = "AttributeBegin\nwells\n";
  for (int i = 1; i <= 40; ++i) s += std::to_string(i) + ",\"a,\"\"b\"\n" + (i % 9 ? "" : "\n");
  s += "TableEnd\nroads\n";
  for (int i = 60; i >= 41; --i) s += std::to_string(i) + ",7\n";
  s += "TableEnd\nlakes\n1,2\nTableEnd\nlakes\n3,4\nTableEnd\nAttributeEnd\n";
  return s;
}

struct ScanCase {
  const char* name;
  std::string text;
};

std::string Truncated() {
  std::string s = std::string(kHead) + Features();
  return s.substr(0, s.find("PolygonBegin") + 40);
}

const std::vector<ScanCase>& Cases() {
  static const std::vector<ScanCase> cases = {
      {"ids_that_look_like_records", kHead + Features() + Rows()},
      {"crlf", CrLf(kHead + Features() + Rows())},
      {"blank_lines", kHead + std::string("\n\n  \n") + Features() + "\n\t\n" + Rows() + "\n\n"},
      {"watched_line_between_sections",
       kHead + Features() + "junk\nWATCHED\nWATCHED\n" + Rows() + "WATCHED\n"},
      // Lines of numbers outside the sections, as in NREDIS, before markers and watched lines.
      {"number_lines_between_sections",
       kHead + std::string("12\n-3.5\n+1\n.5\n") + Features() + "7\nWATCHED\n-1\n" + Rows()},
      {"truncated_record", Truncated()},
      {"section_never_ends", kHead + Features().substr(0, Features().find("LineEnd"))},
      {"a_count_beyond_the_file", kHead + std::string("LineBegin\n1\n20\nroads\n1\n99999\n1,1\n")},
      {"no_final_newline", kHead + Features() + Rows().substr(0, Rows().size() - 1)},
      {"rows_never_end", kHead + Features() + Rows().substr(0, Rows().find("TableEnd"))},
  };
  return cases;
}

class VctReaderScan : public ::testing::TestWithParam<std::size_t> {};

TEST_P(VctReaderScan, ManyThreadsScanAsOne) {
  const ScanCase& c = Cases()[GetParam()];
  ScratchDir dir;
  const std::string path = dir.File(std::string(c.name) + ".vct");
  WriteFile(path, c.text);
  ExpectSameScans(path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VctReaderScan, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

// Every VCT file of the tests and of the hostile inputs beside the project.
TEST(VctReaderScanFiles, ManyThreadsScanAsOne) {
  const std::filesystem::path data = VECCONV_TEST_DATA;
  int files = 0;
  for (const std::filesystem::path& root : {data, data / "../../../shared/hostile-inputs"}) {
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      std::string ext = entry.path().extension().string();
      for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (!entry.is_regular_file() || ext != ".vct") continue;
      ExpectSameScans(entry.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vecconv::test
