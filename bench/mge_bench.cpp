// Times MGE ASCII Loader import and export on a generated data set: points, strip and plain
// lines, two-ring areas with labels and texts, in five classes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "formats/mge/MgeExporter.h"
#include "formats/mge/MgeImporter.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"

using namespace vecconv;

namespace {

// Writes a class file and a matching data file, then times an import of that data into a VCT hub
// and an export of the hub back to MGE text. The export reads what the import left in the
// temporary directory, so the two steps cannot be swapped. Both run in this one process, and
// generation stays outside the timed spans.
void Generate(const std::string& data, const std::string& classes, long records) {
  TextWriter cls(classes);
  // The number that ends a class line counts the field lines after it: WELL has 2, NAME and DEPTH.
  // Records in the data file must give their attribute values in this same order.
  cls.Write("WELL|").Write(gbk::kMgePointFeature).Line("|2").Line("NAME|C|20").Line("DEPTH|R");
  cls.Write("ROAD|").Write(gbk::kMgeStripFeature).Line("|1").Line("CLASS|I");
  cls.Write("RIVER|").Write(gbk::kMgeLineFeature).Line("|1").Line("NAME|C|20");
  cls.Write("LAKE|").Write(gbk::kMgeAreaFeature).Line("|1").Line("AREA|F|12.2");
  cls.Close();

  // The fixed seed makes repeated runs of one build write the same data, so their times can be
  // compared.
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> coordinate(0, 100000);
  TextWriter out(data);
  auto point = [&] { out.Fixed(coordinate(random)).Put(' ').Fixed(coordinate(random)).EndLine(); };
  for (long i = 0; i < records; ++i) {
    // Ten records in a row give 4 WELL, 2 ROAD, 2 RIVER, 1 LAKE and 1 TEXT; the default 300000
    // gives 120000 WELL.
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        out.Line("WELL").Write("well").Integer(i).EndLine().Fixed(i * 0.25, 3).EndLine();
        point();
        out.EndLine();
        break;
      case 4:
      case 5:
        out.Line("ROAD").Line("3.5").Integer(i).EndLine();
        for (int k = 0; k < 20; ++k) point();
        out.EndLine();
        break;
      case 6:
      case 7:
        out.Line("RIVER").Write("river").Integer(i).EndLine();
        for (int k = 0; k < 20; ++k) point();
        out.EndLine();
        break;
      case 8: {
        out.Line("LAKE").Fixed(i * 1.5, 2).EndLine();
        for (int ring = 0; ring < 2; ++ring) {
          double x = coordinate(random), y = coordinate(random);
          // Fifteen points (x + k, y + k * k), the last at (x + 14, y + 196); the line below
          // repeats the first point to close the ring.
          for (int k = 0; k < 15; ++k) out.Fixed(x + k).Put(' ').Fixed(y + k * k).EndLine();
          out.Fixed(x).Put(' ').Fixed(y).EndLine();
        }
        out.EndLine().Line("c").Line("1 1").EndLine();
        break;
      }
      default:
        out.Line("TEXT").Line("2");
        point();
        point();
        out.Line("HzSpNorm").Line("Hzleft").EndLine().Line("label").EndLine().Line("12").EndLine();
        break;
    }
  }
  out.Close();
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 300000;
  TempDirectory dir;
  std::string data = dir.File("bench.txt");
  Generate(data, dir.File("bench.CLS"), records);
  double mb = static_cast<double>(FileSize(data)) / (1024.0 * 1024.0);

  auto start = std::chrono::steady_clock::now();
  {
    // The block ends the importer's life before the clock is read, so its destructor counts
    // towards the time.
    MgeImporter importer(data, dir.File("bench.vct"));
    importer.PrepareLayers();
    importer.WriteVct();
  }
  double importSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  {
    MgeExporter exporter(dir.File("bench.vct"), dir.File("again.txt"));
    exporter.ReadVctHeader();
    exporter.ReadVctLayers();
    exporter.ConvertFeatures();
  }
  double exportSeconds = Seconds(start);

  std::printf("MGE data file: %ld records, %.1f MB\n", records, mb);
  std::printf("MGE -> VCT: %.2f s (%.1f MB/s)\n", importSeconds, mb / importSeconds);
  // This rate uses the size of the text just written, while the import rate uses the size of the
  // generated input.
  std::printf(
      "VCT -> MGE: %.2f s (%.1f MB/s of MGE written)\n", exportSeconds,
      static_cast<double>(FileSize(dir.File("again.txt"))) / (1024.0 * 1024.0) / exportSeconds);
  return 0;
}
