// The DXF writer: a fixed header and style table, then one entity (or polyline) per feature.
#include "formats/dxf/DxfExporter.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>

#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Names.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "vct/FeatureBlocks.h"

namespace vecconv {
namespace {

constexpr double kRadianToDegree = 180 / kPi;

// AutoCAD refuses layer names holding these signs or control characters; a GBK character's
// second byte is never one of them.

}  // namespace

// Blocks formatted on workers are written on a thread of their own: the commit of each, which
// runs in turn, only hands its text over, and the file is written without waiting for the
// worker whose turn comes next.
struct DxfExporter::Writer {
  // Texts handed over and not written yet, at most.
  static constexpr std::size_t kQueued = 4;
  explicit Writer(TextWriter& out) : pipe(kQueued) {
    threads.Start([this, &out] {
      std::size_t sequence = 0;
      while (std::string* text = pipe.Receive(sequence)) {
        try {
          Write(out, *text);
        } catch (...) {
          pipe.Stop(std::current_exception());
          return;
        }
        text->clear();
        pipe.Release(text);
      }
    });
  }
  ~Writer() {
    pipe.Stop();
    threads.Join();
  }
  static void Write(TextWriter& out, const std::string& text) {
    // A block's text is written from where it stands: a copy through the file's buffer cost
    // more than the system call.
    constexpr std::size_t kWrittenThrough = 64 << 10;
    if (text.size() >= kWrittenThrough) {
      out.file().WriteThrough(text);
    } else {
      out.Write(text);
    }
  }
  BlockPipe<std::string> pipe;
  ThreadGroup threads;
};

DxfExporter::DxfExporter(std::string vctPath, std::string targetPath)
    : VctExporter(std::move(vctPath), std::move(targetPath)) {}

DxfExporter::~DxfExporter() = default;

void DxfExporter::Group(std::string_view code, std::string_view value) {
  out_.Line(code).Line(value);
}

void DxfExporter::Real(std::string_view code, double value) {
  out_.Line(code).Fixed(value, 6).EndLine();
}

int DxfExporter::BeginOutput() {
  out_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
  onWorkers_ = FormattingWorkers(vctPath) > 0;
  // Codes become layer names a DXF reader takes, distinct without regard to case as AutoCAD
  // compares them; every name that had to change is said once.
  UniqueDxfLayerNames taken;
  layerNames_.clear();
  for (const LayerEntry& layer : layers) {
    layerNames_.push_back(taken.Take(layer.code));
    if (layer.selected && layerNames_.back() != layer.code) {
      ShowMessage(MessageKind::Warning, targetPath + ": layer '" + GbkForDisplay(layer.code) +
                                            "' is written as '" +
                                            GbkForDisplay(layerNames_.back()) + "'");
    }
  }
  // An entity's head (its type, layer and line type), as the CR LF lines the file is opened with.
  layerTexts_.clear();
  for (const std::string& name : layerNames_) {
    auto head = [&](std::string_view entity) {
      std::string text = "0\r\n";
      text.append(entity).append("\r\n8\r\n").append(name).append("\r\n6\r\nCONTINUOUS\r\n");
      return text;
    };
    layerTexts_.push_back({head("POINT") + "10\r\n", head("POLYLINE") + "66\r\n1\r\n",
                           head("VERTEX") + "10\r\n", head("SEQEND")});
  }
  Group("0", "SECTION");
  Group("2", "HEADER");
  Group("9", "$ACADVER");
  Group("1", "AC1009");
  // The texts are GBK: AutoCAD, GDAL and ezdxf decode them by this code page.
  Group("9", "$DWGCODEPAGE");
  Group("3", "ANSI_936");
  Group("9", "$EXTMIN");
  Real("10", head.minX);
  Real("20", head.minY);
  Group("30", "0.0");
  Group("9", "$EXTMAX");
  Real("10", head.maxX);
  Real("20", head.maxY);
  Group("30", "0.0");
  Group("9", "$LIMMIN");
  Real("10", head.minX);
  Real("20", head.minY);
  Group("9", "$LIMMAX");
  Real("10", head.maxX);
  Real("20", head.maxY);
  Group("9", "$TEXTSIZE");
  Group("40", "0.2");
  Group("9", "$TEXTSTYLE");
  Group("7", "STANDARD");
  Group("9", "$CLAYER");
  Group("8", "0");
  Group("9", "$CELTYPE");
  Group("6", "CONTINUOUS");
  Group("9", "$CECOLOR");
  Group("62", "256");
  Group("0", "ENDSEC");
  Group("0", "SECTION");
  Group("2", "TABLES");
  Group("0", "TABLE");
  Group("2", "STYLE");
  Group("70", "2");
  // The first style's name is STANDAND, as the system has always written it.
  for (auto [name, size, file] : {std::tuple<std::string_view, std::string_view, std::string_view>{
                                      "STANDAND", "0.200000", "txt"},
                                  {gbk::kSongTi, "2.500000", "SimSun.ttf"}}) {
    Group("0", "STYLE");
    Group("2", name);
    Group("70", "0");
    Group("40", "0.000000");
    Group("41", "1.000000");
    Group("50", "0.000000");
    Group("71", "0");
    Group("42", size);
    Group("3", file);
    Group("4", "");
  }
  Group("0", "ENDTAB");
  Group("0", "ENDSEC");
  Group("0", "SECTION");
  Group("2", "ENTITIES");
  return 0;
}

namespace {

void AppendGroup(std::string& out, std::string_view code, std::string_view value) {
  out.append(code).append("\r\n").append(value).append("\r\n");
}

void AppendReal(std::string& out, std::string_view code, double value) {
  out.append(code).append("\r\n");
  AppendFixed(out, value);
  out.append("\r\n");
}

}  // namespace

// One entity (or polyline) per feature, all in output 0.
class DxfExporter::Formatter : public FeatureFormatter {
 public:
  explicit Formatter(const DxfExporter& exporter) : e_(exporter) {}

  void Format(const ExportFeature& f, RecordView /*row*/, FeatureText& text) override {
    const VctRecord& r = f.record;
    const std::size_t layerIndex = static_cast<std::size_t>(r.layer);
    const std::string_view layer = e_.layerNames_[layerIndex];
    const LayerTexts& texts = e_.layerTexts_[layerIndex];
    const int dim = e_.head.dim;
    const int points = static_cast<int>(r.coords.size() / static_cast<std::size_t>(dim));
    std::string& out = text.To(0);
    switch (r.section) {
      case kSectionPoint:
        Point(out, texts, r.x, r.y);
        break;
      case kSectionLine:
        if (r.lineType == 0 || r.lineType == 1) {
          Polyline(out, texts, r.coords.data(), points, dim);
        } else if (r.lineType == 2 || r.lineType == 3) {
          ArcOrCircle(out, r, layer, texts);
        } else if (r.lineType == 4) {
          // R12 has no ellipse entity.
          LineAsPolyline(r.lineType, r.coords, dim, given_, curve_);
          Polylines(out, texts, curve_);
        } else if (r.lineType == 100) {
          Polylines(out, texts, f.parts);
        }
        break;
      case kSectionPolygon:
        if (e_.head.topo == 0) {
          for (const std::vector<double>& ring : r.rings) {
            Polyline(out, texts, ring.data(),
                     static_cast<int>(ring.size() / static_cast<std::size_t>(dim)), dim);
          }
        } else {
          // One polyline per ring, open unless its lines close it.
          Polylines(out, texts, f.parts);
        }
        break;
      case kSectionAnnotation:
        Annotation(out, r.annotation, layer);
        break;
      default:
        break;
    }
  }

 private:
  static void Point(std::string& out, const LayerTexts& texts, double px, double py) {
    out.append(texts.pointHead);
    AppendCoordinates(out, px, kToY, py, kToEnd);
  }

  // An open polyline over `count` points spaced `stride` doubles apart.
  static void Polyline(std::string& out, const LayerTexts& texts, const double* points, int count,
                       int stride) {
    out.append(texts.polylineHead);
    if (!ShortCoordinates(points, count, stride)) {
      for (int i = 0; i < count; ++i) {
        out.append(texts.vertexHead);
        AppendCoordinates(out, points[i * stride], kToY, points[i * stride + 1], kToEnd);
      }
      out.append(texts.seqEnd);
      return;
    }
    // Room for every vertex made once: an append for each piece cost more than its number.
    const std::string_view head = texts.vertexHead;
    const std::size_t vertexRoom = head.size() + 2 * kShortFixed + kToY.size() + kToEnd.size();
    const std::size_t start = out.size();
    // FormatFixedInto is given room for its longest text after the last vertex too.
    out.resize(start + static_cast<std::size_t>(count) * vertexRoom + kFixedRoom);
    char* p = out.data() + start;
    for (int i = 0; i < count; ++i) {
      p = Put(p, head);
      p += FormatFixedInto(p, points[i * stride]);
      p = Put(p, kToY);
      p += FormatFixedInto(p, points[i * stride + 1]);
      p = Put(p, kToEnd);
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    out.append(texts.seqEnd);
  }

  // Six decimals of a magnitude below 10^15 take at most this many bytes.
  static constexpr std::size_t kShortFixed = 23;
  static bool ShortCoordinates(const double* points, int count, int stride) {
    for (int i = 0; i < count; ++i) {
      // NaN fails too.
      if (!(std::fabs(points[i * stride]) < 1e15 && std::fabs(points[i * stride + 1]) < 1e15))
        return false;
    }
    return true;
  }
  static char* Put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  // What follows a point's x, and its y.
  static constexpr std::string_view kToY = "\r\n20\r\n", kToEnd = "\r\n30\r\n0.0\r\n";

  static void Polylines(std::string& out, const LayerTexts& texts, const PartList& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::span<const double> part = parts.Part(i);
      Polyline(out, texts, part.data(), static_cast<int>(part.size() / 2), 2);
    }
  }

  void ArcOrCircle(std::string& out, const VctRecord& r, std::string_view layer,
                   const LayerTexts& texts) const {
    // Three points with no circle through them (collinear or coinciding) are written as a
    // polyline over the points.
    const int dim = e_.head.dim;
    const int points = static_cast<int>(r.coords.size() / static_cast<std::size_t>(dim));
    const std::vector<double>& coords = r.coords;
    Circle c;
    if (points >= 3) {
      const double p[6] = {coords[0],       coords[1],       coords[dim],
                           coords[dim + 1], coords[2 * dim], coords[2 * dim + 1]};
      if (CircleThrough(p, c)) {
        AppendGroup(out, "0", r.lineType == 2 ? "ARC" : "CIRCLE");
        AppendGroup(out, "8", layer);
        AppendGroup(out, "6", "CONTINUOUS");
        AppendReal(out, "10", c.cx);
        AppendReal(out, "20", c.cy);
        AppendReal(out, "40", c.r);
        if (r.lineType == 2) {
          AppendReal(out, "50", std::atan2(p[1] - c.cy, p[0] - c.cx) * kRadianToDegree);
          AppendReal(out, "51", std::atan2(p[5] - c.cy, p[4] - c.cx) * kRadianToDegree);
        }
        return;
      }
    }
    Polyline(out, texts, coords.data(), points, dim);
  }

  static void Annotation(std::string& out, const vecconv::Annotation& a, std::string_view layer) {
    const double ax = a.anchors.size() >= 3 ? a.anchors[0] : 0;
    const double ay = a.anchors.size() >= 3 ? a.anchors[1] : 0;
    const double angle = a.anchors.size() >= 3 ? a.anchors[2] : 0;
    AppendGroup(out, "0", "TEXT");
    AppendGroup(out, "8", layer);
    AppendReal(out, "10", ax);
    AppendReal(out, "20", ay);
    AppendGroup(out, "30", "0.0");
    AppendGroup(out, "1", a.text);
    AppendReal(out, "40", a.charHeight);
    // Without a height the relative width is undefined; 1.0 is the DXF default.
    AppendReal(out, "41", a.charHeight != 0 ? a.charWidth / a.charHeight : 1.0);
    AppendReal(out, "50", angle);
    AppendGroup(out, "7", a.fontName);
  }

  const DxfExporter& e_;
  PartList curve_;  // an ellipse as a polyline
  std::vector<double> given_;
};

std::unique_ptr<FeatureFormatter> DxfExporter::NewFeatureFormatter() const {
  return std::make_unique<Formatter>(*this);
}

void DxfExporter::CommitText(FeatureText& text, std::span<const ExportFeature> /*features*/) {
  // The writing thread is started by the first large block of workers; features formatted on
  // the caller's thread (two threads, a small hub) are written there.
  constexpr std::size_t kBlockText = 64 << 10;
  for (int o : text.touched) {
    std::string& bytes = text.outputs[static_cast<std::size_t>(o)];
    if (!writer_ && onWorkers_ && bytes.size() >= kBlockText)
      writer_ = std::make_unique<Writer>(out_);
    if (!writer_) {
      Writer::Write(out_, bytes);
      continue;
    }
    std::string* spare = writer_->pipe.Acquire();
    if (spare == nullptr) {
      FinishWriter();  // it failed: its error is thrown
      Writer::Write(out_, bytes);
      continue;
    }
    spare->swap(bytes);  // the block keeps the room of the text written before
    writer_->pipe.Send(spare);
  }
}

void DxfExporter::FinishWriter() {
  if (!writer_) return;
  writer_->pipe.Close();
  writer_->threads.Join();
  std::exception_ptr error = writer_->pipe.error();
  writer_.reset();
  if (error) std::rethrow_exception(error);
}

int DxfExporter::EndOutput() {
  FinishWriter();
  Group("0", "ENDSEC");
  Group("0", "EOF");
  out_.Close();
  if (std::string text = unknownLines().Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  return 0;
}

}  // namespace vecconv
