// Benchmark of the two VCT frameworks: writes a VCT file with 1,000,000 points and 100,000
// polygons with attributes through the writer, then reads it through the reader with a writer
// that emits VCT again from the hooks. Prints MB/s and peak memory of each phase.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "vct/VctExporter.h"
#include "vct/VctImporter.h"

namespace vecconv {
namespace {

// Measures the two VCT frameworks in turn: GeneratedSource feeds invented features to the importer
// base, which writes a hub, and EchoWriter takes them from the exporter base and writes VCT text
// again. Each phase runs in a forked child, and the second reads the file the first left behind.
// These counts are globals that main sets before forking, so the children inherit them.
long kPoints = 1000000;
long kPolygons = 100000;

FieldDef Field(const char* name, char type, int width, int decimals = 0) {
  FieldDef f;
  f.name = name;
  f.type = type;
  f.width = f.outputWidth = width;
  f.decimals = f.outputDecimals = decimals;
  return f;
}

// Synthetic source: points on a grid and star-shaped polygons with a hole.
class GeneratedSource : public VctImporter {
 public:
  using VctImporter::VctImporter;

 protected:
  // Layer 0 holds the points and layer 1 the polygons; NextFeature and ReadFeature test for these
  // indexes, so the order must stay. Both layers share the same four fields, which lets
  // ReadFeature fill records one way.
  int ScanSource() override {
    head.topo = 0;
    head.unit = 'M';
    for (int i = 0; i < 2; ++i) {
      LayerEntry l;
      l.code = i == 0 ? "1001" : "3001";
      l.name = l.tableName = l.code;
      l.kind = i == 0 ? kKindPoint : kKindPolygon;
      l.fields = {Field("NAME", 'C', 20), Field("POP", 'I', 10), Field("AREA", 'F', 14, 3),
                  Field("DAY", 'D', 10)};
      layers.push_back(l);
    }
    return 0;
  }
  // A nonzero rewind restarts at feature 1. With kPoints at 3, calls give the layer's kind for 1,
  // 2 and 3, then 0 for the end.
  int NextFeature(int layer, int rewind) override {
    n_ = rewind ? 1 : n_ + 1;
    return n_ <= (layer == 0 ? kPoints : kPolygons) ? layers[layer].kind : 0;
  }
  int ReadFeature(int layer, int) override {
    featureNumber = n_;
    // The grid is 1000 columns wide with a step of 100: feature 12345 lands at cx 534500, cy
    // 4201200.
    double cx = 500000 + (n_ % 1000) * 100.0, cy = 4200000 + (n_ / 1000) * 100.0;
    pointX = cx + 0.123;
    pointY = cy + 0.456;
    if (layer == 1) {
      for (double r : {40.0, 10.0}) {
        std::vector<double> ring;
        // Thirteen points for twelve corners: k % 12 gives the last point the same angle as the
        // first, so the ring closes exactly, without rounding differences. Odd corners lie at r
        // and even ones at r / 2, so the hole, at most 10 from the centre, stays inside the outer
        // ring, at least 20 away at its corners.
        for (int k = 0; k <= 12; ++k) {
          double a = (k % 12) * 3.14159265358979 / 6, rr = k % 2 ? r : r / 2;
          ring.push_back(cx + rr * std::cos(a));
          ring.push_back(cy + rr * std::sin(a));
        }
        ringCoords.push_back(std::move(ring));
      }
    }
    // A minX of 0 is taken as not yet set, which works because x here is never below 500000.
    head.minX = std::min(head.minX == 0 ? pointX : head.minX, pointX);
    head.maxX = std::max(head.maxX, pointX);
    RecordWriter rec = Record();
    rec.SetText(0, "\xB5\xD8\xC3\xFB" + std::to_string(n_));  // GBK text
    rec.SetInteger(1, static_cast<std::int32_t>(n_ * 7));
    rec.SetReal(2, n_ * 1.25);
    rec.SetText(3, "2024-06-01");
    return 0;
  }

 private:
  long n_ = 0;
};

// Emits VCT again from the hooks: features in file order, attribute rows at the end.
class EchoWriter : public VctExporter {
 public:
  using VctExporter::VctExporter;

 protected:
  int BeginOutput() override {
    out_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
    out_.Line("HeadBegin").Line("DataMark: CNSDTF-VCT").Line("VerSion: 1.0");
    out_.Printf("Topo: %d", head.topo).EndLine().Line("HeadEnd");
    return 0;
  }
  int WriteFeature(int layer) override {
    // A change of section kind closes the open section and begins the next. The kind indexes both
    // name arrays, whose entry 0 is a filler for "no section yet".
    if (sectionKind != section_) {
      static const char* kBegin[] = {"", "PointBegin", "LineBegin", "PolygonBegin",
                                     "AnnotationBegin"};
      static const char* kEnd[] = {"", "PointEnd", "LineEnd", "PolygonEnd", "AnnotationEnd"};
      if (section_ != 0) out_.Line(kEnd[section_]);
      out_.EndLine().Line(kBegin[sectionKind]);
      section_ = sectionKind;
    }
    out_.Integer(featureId).EndLine().Line(featureCode).Line(layers[layer].name);
    if (sectionKind == kSectionPoint) {
      out_.Line("1").Fixed(x).Put(',').Fixed(y).EndLine();
    } else if (sectionKind == kSectionPolygon) {
      out_.Fixed(x).Put(',').Fixed(y).EndLine();
      // Each ring is its point count followed by that many points; ringCoords holds x and y in
      // turn, so 26 numbers make 13 points. The 0 after the loop ends the list.
      for (const auto& ring : ringCoords) {
        out_.Integer(static_cast<long long>(ring.size() / 2)).EndLine();
        for (std::size_t i = 0; i + 1 < ring.size(); i += 2)
          out_.Fixed(ring[i]).Put(',').Fixed(ring[i + 1]).EndLine();
      }
      out_.Line("0");
    }
    out_.EndLine();
    // Attributes arrive with their feature but belong after all geometry in the output, so rows go
    // to a side file until EndOutput.
    if (currentRecord) {
      rows_.Integer(featureId);
      const LayerEntry& l = layers[layer];
      for (int f = 0; f < l.fieldCount(); ++f) {
        rows_.Put(',');
        if (l.fields[f].type == 'F')
          rows_.Fixed(currentRecord.Real(f));
        else if (l.fields[f].type == 'I')
          rows_.Integer(currentRecord.Integer(f));
        else
          rows_.Write(currentRecord.Text(f));
      }
      rows_.EndLine();
    }
    return 0;
  }
  int EndOutput() override {
    static const char* kEnd[] = {"", "PointEnd", "LineEnd", "PolygonEnd", "AnnotationEnd"};
    if (section_ != 0) out_.Line(kEnd[section_]);
    // The rows file must be closed before it is opened for reading below, or rows still buffered
    // would be missing from the copy.
    rows_.Close();
    out_.EndLine().Line("AttributeBegin");
    std::FILE* in = std::fopen(rowsPath_.c_str(), "rb");
    std::vector<char> buf(1 << 20);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) out_.file().Write(buf.data(), n);
    std::fclose(in);
    out_.Line("AttributeEnd");
    out_.Close();
    return 0;
  }
  int BeginLayer(int) override {
    // The file is opened at the first layer only; later layers add to it. The path is kept for
    // EndOutput.
    if (!rows_.IsOpen()) rows_.Open(rowsPath_ = work_.File("rows"), LineEnd::CrLf);
    return 0;
  }

 private:
  TempDirectory work_;
  TextWriter out_, rows_;
  std::string rowsPath_;
  int section_ = 0;
};

// Runs one phase in a child process, so that its peak memory is its own.
template <class F>
void Phase(const char* name, const std::string& measured, F&& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // Leaves without running main's destructors, so the child does not remove the temporary
    // directory that the parent and the next phase still need.
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  // Fills usage for this one child, so the peak excludes the other phase. An exception that
  // escapes the body aborts the child, which gives a nonzero status and prints FAILED.
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double mb = static_cast<double>(FileSize(measured)) / 1e6;
  std::printf("%-28s %8.1f MB  %7.2f s  %7.1f MB/s  peak %6.1f MB%s\n", name, mb, seconds,
              mb / seconds, usage.ru_maxrss / 1024.0, status == 0 ? "" : "  (FAILED)");
}

}  // namespace
}  // namespace vecconv

int main(int argc, char** argv) {
  using namespace vecconv;
  if (argc > 1) kPoints = std::atol(argv[1]);
  if (argc > 2) kPolygons = std::atol(argv[2]);
  TempDirectory dir;
  std::string vct = dir.File("bench.vct"), again = dir.File("again.vct");
  std::printf("vct_bench: %ld points, %ld polygons with attributes\n", kPoints, kPolygons);
  // Both phases are measured by the size of the same hub: bytes written here, bytes read in the
  // second.
  Phase("write (VctImporter)", vct, [&] {
    GeneratedSource source("generated", vct);
    source.PrepareLayers();
    source.WriteVct();
  });
  Phase("read+re-emit (VctExporter)", vct, [&] {
    EchoWriter writer(vct, again);
    // The exit code is how the child tells the parent that the header was not accepted.
    if (writer.ReadVctHeader() != 0) std::_Exit(1);
    writer.ReadVctLayers();
    writer.ConvertFeatures();
  });
  return 0;
}
