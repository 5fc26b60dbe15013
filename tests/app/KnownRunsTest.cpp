// The exports that need to know where each layer's features stand give the same files whether
// the runs come from the writer of a hub this process has just written or from a scan of a copy
// of it; and a record whose code names no layer, between two of one layer's, ends their run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "formats/fml/Vct2Fml.h"
#include "formats/nredis/Vct2Nsii.h"
#include "formats/shape/Vct2Shape.h"
#include "platform/Pipeline.h"
#include "vct/VctWriter.h"

namespace vecconv::test {
namespace {

namespace fs = std::filesystem;

LayerEntry Layer(const char* code, GeometryKind kind) {
  LayerEntry layer;
  layer.code = layer.name = layer.tableName = code;
  layer.kind = kind;
  FieldDef f;
  f.name = "N";
  f.type = 'I';
  layer.fields = {f};
  return layer;
}

// Layers interleaved in each section, records of a code no layer has, a table-only layer.
void WriteHub(const std::string& path) {
  std::vector<LayerEntry> layers = {Layer("WELLS", kKindPoint),   Layer("TOWNS", kKindPoint),
                                    Layer("ROADS", kKindLine),    Layer("RIVERS", kKindLine),
                                    Layer("LAKES", kKindPolygon), Layer("TABLE", kKindTable)};
  LayerEntry stray = Layer("STRAY", kKindPoint);
  std::vector<const LayerEntry*> list;
  for (const LayerEntry& l : layers) list.push_back(&l);
  VctWriter::Options options;
  options.pipelined = true;
  VctWriter writer(path, options);
  VctHeader head = VctHeader::ForImporter();
  writer.WriteHead(head);
  writer.WriteLayers(list);
  long id = 0;
  auto rows = [&](const LayerEntry& layer, long from, long to) {
    writer.BeginTable(layer);
    for (long i = from; i <= to; ++i) {
      writer.BeginRow(i);
      writer.RowInteger(i * 10);
      writer.EndRow();
    }
    writer.EndTable();
  };
  writer.BeginSection(kSectionPoint);
  for (long i = 0; i < 5000; ++i)
    writer.WritePoint(i % 9 == 8 ? stray : layers[(i / 4) % 2], ++id, double(i), 1.0);
  writer.EndSection();
  writer.BeginSection(kSectionLine);
  for (long i = 0; i < 2000; ++i) {
    double xy[] = {double(i), 1.0, double(i) + 1, 2.0};
    writer.WriteLine(layers[2 + (i / 5) % 2], ++id, i % 37 == 0 ? 9 : 1, xy);
  }
  writer.EndSection();
  writer.BeginSection(kSectionPolygon);
  for (long i = 0; i < 300; ++i)
    writer.WritePolygon(layers[4], ++id, 0.5, 0.5, {{0, 0, 1, 0, 1, 1, 0, 0}});
  writer.EndSection();
  // The Shapefile export wants a row for every feature.
  for (int l = 0; l < 5; ++l) rows(layers[l], 1, id);
  rows(layers[5], 1, 3);
  writer.Finish(head);
}

std::vector<std::string> FilesIn(const std::string& path) {
  std::vector<std::string> files;
  if (fs::is_directory(path)) {
    for (const auto& e : fs::directory_iterator(path))
      files.push_back(e.path().filename().string() + "\n" + ReadFile(e.path().string()));
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(ReadFile(path));
  }
  return files;
}

TEST(KnownRuns, ExportsAreTheSameWithTheWritersRunsAndWithAScan) {
  SetConversionThreads(4);
  struct Restore {
    ~Restore() { SetConversionThreads(0); }
  } restore;
  ScratchDir dir;
  for (const char* target : {"shp", "fml", "nsi"}) {
    std::vector<std::vector<std::string>> outputs;
    for (bool copy : {false, true}) {
      const std::string hub = dir.File(std::string(target) + "hub.vct");
      fs::remove(hub);
      WriteHub(hub);
      std::string in = hub;
      if (copy) {
        in = dir.File("copy.vct");
        fs::remove(in);
        fs::copy_file(hub, in);
      }
      const std::string out = dir.File(std::string("out") + (copy ? "1." : "0.") + target);
      const char* argv[] = {"EXPORT", in.c_str(), out.c_str(), nullptr};
      if (target == std::string("shp"))
        EXPECT_EQ(Vct2Shape(3, argv), 0);
      else if (target == std::string("nsi"))
        EXPECT_EQ(Vct2Nsii(3, argv), 0);
      else
        EXPECT_EQ(Vct2Fml(in, out), 0);
      outputs.push_back(FilesIn(out));
    }
    EXPECT_EQ(outputs[0], outputs[1]) << target;
    std::size_t bytes = 0;
    for (const std::string& file : outputs[0]) bytes += file.size();
    EXPECT_GT(bytes, 100000u) << target;
  }
}

// A record whose code names no layer between two records of one layer.
constexpr char kStrayBetween[] =
    "HeadBegin\r\nDataMark: CNSDTF-VCT\r\nVerSion: 1.0\r\nUnit: M\r\nDim: 2\r\nTopo: 0\r\n"
    "MinX: 0\r\nMinY: 0\r\nMaxX: 10\r\nMaxY: 10\r\nSeparator: ,\r\nHeadEnd\r\n\r\n"
    "FeatureCodeBegin\r\nA,A,Point,0,A,0\r\nFeatureCodeEnd\r\n\r\n"
    "TableStructureBegin\r\nA,1\r\nN,Integer\r\nTableStructureEnd\r\n\r\n"
    "PointBegin\r\n1\r\nA\r\nA\r\n1\r\n1,1\r\n\r\n2\r\nX\r\nX\r\n1\r\n2,2\r\n\r\n"
    "3\r\nA\r\nA\r\n1\r\n3,3\r\n\r\nPointEnd\r\n\r\n"
    "AttributeBegin\r\nA\r\n1,10\r\n3,30\r\nTableEnd\r\nAttributeEnd\r\n";

TEST(KnownRuns, ARecordOfNoLayerEndsTheRunOfTheLayerAroundIt) {
  ScratchDir dir;
  const std::string in = dir.File("in.vct");
  WriteFile(in, kStrayBetween);
  const std::string shp = dir.File("shp"), nsi = dir.File("out.nsi");
  const char* toShape[] = {"VCT2SHAPE", in.c_str(), shp.c_str(), nullptr};
  ASSERT_EQ(Vct2Shape(3, toShape), 0);
  // Two points of 28 bytes after the 100-byte header.
  EXPECT_EQ(fs::file_size(shp + "/A.shp"), 100u + 2 * 28);
  const char* toNsi[] = {"VCT2NSII", in.c_str(), nsi.c_str(), nullptr};
  ASSERT_EQ(Vct2Nsii(3, toNsi), 0);
  std::string text = ReadFile(nsi);
  EXPECT_NE(text.find("\r\n3\r\n1\r\n3.000000,3.000000\r\n"), std::string::npos);
  EXPECT_EQ(text.find("2.000000,2.000000"), std::string::npos);
}

}  // namespace
}  // namespace vecconv::test
