// The VCT writer: head, feature codes, table structures, the feature sections pass by pass with
// the attribute rows gathered in a work file, then the head bounds brought up to date.
#include "vct/VctImporter.h"

#include <cstdio>
#include <ctime>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/VctText.h"

namespace vecconv {

namespace {

constexpr std::string_view kCannotCreate = "目标文件无法创建。";

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// The field types that get a line in the table structure, with their type words.
const char* TypeWord(char type) {
  switch (type) {
    case 'C':
      return "Char";
    case 'D':
      return "Date";
    case 'F':
      return "Float";
    case 'I':
      return "Integer";
    case 'B':
      return "Boolean";
    case 'V':
      return "Varchar";
    default:
      return nullptr;
  }
}

// Texts are written on one line: a line break inside one would end the record early and
// misalign everything after it, so it becomes a blank.
void WriteOneLine(TextWriter& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      out.Write(text.substr(start, i - start)).Put(' ');
      start = i + 1;
    }
  }
  out.Write(text.substr(start));
}

void WriteIds(TextWriter& out, const std::vector<long>& ids) {
  out.Integer(static_cast<long long>(ids.size())).EndLine();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % 8 != 0) out.Put(',');
    out.Integer(ids[i]);
    if (i % 8 == 7 || i + 1 == ids.size()) out.EndLine();
  }
}

void WriteXY(TextWriter& out, double x, double y) {
  out.Fixed(x).Put(',').Fixed(y).EndLine();
}

struct Pass {
  std::string_view begin, end;
  bool (*takes)(const LayerEntry&);
  bool (*writes)(int kind);
  bool (*hasBlock)(const LayerEntry&);
};

const Pass kPasses[] = {
    {"PointBegin", "PointEnd",
     [](const LayerEntry& l) { return l.selected && l.kind == kKindPoint; },
     [](int k) { return k == kKindPoint; }, [](const LayerEntry&) { return true; }},
    {"LineBegin", "",
     [](const LayerEntry& l) {
       return (l.selected && l.kind == kKindLine) || l.kind == kKindLineNoTable;
     },
     [](int k) { return k == kKindLine || k == kKindLineNoTable; },
     [](const LayerEntry& l) { return l.kind == kKindLine; }},
    // Composed lines share the line section with the plain lines.
    {"", "LineEnd", [](const LayerEntry& l) { return l.selected && l.kind == kKindComposedLine; },
     [](int k) { return k == kKindComposedLine; }, [](const LayerEntry&) { return true; }},
    {"PolygonBegin", "PolygonEnd",
     [](const LayerEntry& l) { return l.selected && l.kind == kKindPolygon; },
     [](int k) { return k == kKindPolygon; }, [](const LayerEntry&) { return true; }},
    {"AnnotationBegin", "AnnotationEnd",
     [](const LayerEntry& l) {
       return l.selected && (l.kind == kKindAnnotation || l.kind == kKindAnnotationNoTable);
     },
     [](int k) { return k == kKindAnnotation || k == kKindAnnotationNoTable; },
     [](const LayerEntry& l) { return l.kind == kKindAnnotation; }},
};

}  // namespace

VctImporter::VctImporter(std::string sourcePathIn, std::string vctPathIn)
    : sourcePath(std::move(sourcePathIn)), vctPath(std::move(vctPathIn)) {}

VctImporter::~VctImporter() = default;

int VctImporter::PrepareLayers() {
  ScanSource();
  for (LayerEntry& layer : layers) layer.selected = 1;
  return 1;
}

RecordWriter VctImporter::Record() {
  const LayerEntry& layer = layers[recordLayer_];
  return RecordWriter(&layer.fields, &layer.layout, record_.data());
}

void VctImporter::FreeGeometry(int /*kind*/) {
  lineType = 0;
  partCoords.clear();
  arcIds.clear();
  ringCoords.clear();
  fromNode = toNode = leftPolygon = rightPolygon = 0;
  annotation.Clear();
}

// The writer's state for one WriteVct call.
class VctImporter::Writer {
 public:
  explicit Writer(VctImporter& owner) : o_(owner) {}

  void Run() {
    const double minX = o_.head.minX, minY = o_.head.minY, maxX = o_.head.maxX, maxY = o_.head.maxY;
    try {
      out_.Open(o_.vctPath, LineEnd::CrLf, OutputFile::Mode::Commit);
    } catch (const FileError& e) {
      throw FileError(std::string(kCannotCreate) + " " + e.what());
    }
    year_ = CurrentYear();
    WriteHead(out_);
    headEnd_ = out_.Tell();
    WriteFeatureCodes();
    WriteTableStructures();

    attributes_.Open(work_.File("attributes.tmp"), LineEnd::CrLf);
    attributes_.EndLine().Line("AttributeBegin");

    patLayer_ = -1;
    for (int i = 0; i < o_.layerCount(); ++i) {
      if (o_.layers[i].tableName == "PAT.ADF") {
        patLayer_ = i;
        break;
      }
    }
    for (const Pass& pass : kPasses) RunPass(pass);

    attributes_.Line("AttributeEnd");
    attributes_.Close();
    AppendFile(work_.File("attributes.tmp"));
    const VctHeader& h = o_.head;
    bool changed = h.minX != minX || h.minY != minY || h.maxX != maxX || h.maxY != maxY;
    if (changed) {
      CloseWithBounds();
    } else {
      out_.Close();
    }
  }

 private:
  void WriteHead(TextWriter& out) {
    const VctHeader& h = o_.head;
    out.Line("HeadBegin").Line("DataMark: CNSDTF-VCT").Line("VerSion: 1.0");
    out.Printf("Unit: %c", h.unit).EndLine().Line("Dim: 2");
    out.Printf("Topo: %d", h.topo).EndLine();
    boundsOffset_ = out.Tell();
    WriteBounds(out);
    boundsLength_ = out.Tell() - boundsOffset_;
    out.Printf("ScaleM: %d", h.scaleM).EndLine();
    out.Printf("Projection: %s", h.projection.c_str()).EndLine();
    out.Printf("Spheroid: %s", h.spheroid.c_str()).EndLine();
    out.Printf("Parameters: %s", h.parameters.c_str()).EndLine();
    out.Printf("Date: %4d", year_).EndLine();
    out.Printf("Separator: %c", o_.separator).EndLine();
    out.Line("HeadEnd");
  }

  void WriteBounds(TextWriter& out) {
    const VctHeader& h = o_.head;
    out.Printf("MinX: %12.3f", h.minX).EndLine();
    out.Printf("MinY: %12.3f", h.minY).EndLine();
    out.Printf("MaxX: %12.3f", h.maxX).EndLine();
    out.Printf("MaxY: %12.3f", h.maxY).EndLine();
  }

  static bool Listed(const LayerEntry& l) { return l.selected || l.kind == kKindLineNoTable; }

  void WriteFeatureCodes() {
    out_.EndLine().Line("FeatureCodeBegin");
    for (const LayerEntry& l : o_.layers) {
      if (!Listed(l)) continue;
      const char* word = GeometryWord(l.kind);
      if (word == nullptr) {
        out_.Write("0,").Write(l.code).Put(',').Integer(l.topology).EndLine();
      } else {
        out_.Write(l.code).Put(',').Write(l.code).Put(',').Write(word).Write(",0,");
        out_.Write(l.code).Put(',').Integer(l.topology).EndLine();
      }
    }
    out_.Line("FeatureCodeEnd");
  }

  void WriteTableStructures() {
    out_.EndLine().Line("TableStructureBegin");
    for (const LayerEntry& l : o_.layers) {
      if (!Listed(l)) continue;
      int count = 0;
      for (const FieldDef& f : l.fields) count += TypeWord(f.type) != nullptr;
      out_.Write(l.code).Put(',').Integer(count).EndLine();
      for (const FieldDef& f : l.fields) {
        const char* word = TypeWord(f.type);
        if (word == nullptr) continue;
        out_.Write(f.name).Put(',').Write(word);
        if (f.type == 'C') {
          out_.Put(',').Integer(f.width);
        } else if (f.type == 'F' && f.width != 0) {
          out_.Put(',').Integer(f.outputWidth).Put(',').Integer(f.outputDecimals);
        } else if (f.type == 'I' && f.width != 0) {
          out_.Put(',').Integer(f.outputWidth);
        }
        out_.EndLine();
      }
    }
    out_.Line("TableStructureEnd");
  }

  void RunPass(const Pass& pass) {
    if (!pass.begin.empty()) out_.EndLine().Line(pass.begin);
    for (int i = 0; i < o_.layerCount(); ++i) {
      LayerEntry& layer = o_.layers[i];
      if (!pass.takes(layer)) continue;
      bool block = pass.hasBlock(layer);
      layer.layout = RecordLayout::For(layer.fields, RecordSide::Importer);
      o_.record_.assign(layer.layout.size, 0);
      o_.recordLayer_ = i;
      if (block) attributes_.EndLine().Line(layer.code);
      partNumber_ = 0;
      int k = o_.NextFeature(i, 1);
      while (k != 0) {
        int r = o_.ReadFeature(i, 0);
        if (pass.writes(k)) WriteFeature(i, k, r == 0 && block && !layer.fields.empty());
        o_.FreeGeometry(k);
        k = o_.NextFeature(i, 0);
      }
      if (block) attributes_.Line("TableEnd");
      o_.recordLayer_ = -1;
    }
    if (!pass.end.empty()) out_.Line(pass.end);
  }

  void WriteRow(const LayerEntry& layer, long id) {
    RecordView rec(&layer.fields, &layer.layout, o_.record_.data());
    const char sep = o_.separator;
    attributes_.Integer(id);
    for (int f = 0; f < layer.fieldCount(); ++f) {
      switch (layer.fields[f].type) {
        case 'C':
        case 'D':
        case 'B':
          value_.clear();
          AppendAttributeValue(value_, rec.Text(f), sep);
          attributes_.Put(sep).Write(value_);
          break;
        case 'F':
          attributes_.Put(sep).Fixed(rec.Real(f));
          break;
        case 'I':
          attributes_.Put(sep).Integer(rec.Integer(f));
          break;
        default:
          break;
      }
    }
    attributes_.EndLine();
  }

  // A layer whose code begins with "-" keeps its attribute rows but none of its features.
  bool Skipped(const LayerEntry& layer) const {
    return !layer.code.empty() && layer.code[0] == '-';
  }

  void WriteStart(const LayerEntry& layer, long id) {
    out_.Integer(id).EndLine().Line(layer.code).Line(layer.name);
  }

  void WriteNodes() {
    if (o_.head.topo != 2) return;
    out_.Integer(o_.fromNode).EndLine().Integer(o_.toNode).EndLine();
    out_.Integer(PolygonNumber(o_.leftPolygon)).EndLine();
    out_.Integer(PolygonNumber(o_.rightPolygon)).EndLine();
  }

  // Polygon 1 is the outside of a coverage.
  long PolygonNumber(long polygon) const {
    if (patLayer_ < 0 || polygon < 2) return 0;
    return polygon + o_.layers[patLayer_].idBase;
  }

  void WriteFeature(int index, int kind, bool row) {
    const LayerEntry& layer = o_.layers[index];
    switch (kind) {
      case kKindPoint: {
        long id = layer.idBase + o_.featureNumber;
        if (row) WriteRow(layer, id);
        if (!Skipped(layer)) {
          WriteStart(layer, id);
          out_.Line("1");
          WriteXY(out_, o_.pointX, o_.pointY);
          out_.EndLine();
        }
        break;
      }
      case kKindLine:
      case kKindLineNoTable:
        for (const std::vector<double>& part : o_.partCoords) {
          long id = layer.idBase + ++partNumber_;
          if (row && layer.kind == kKindLine) WriteRow(layer, id);
          if (Skipped(layer)) continue;
          WriteStart(layer, id);
          out_.Integer(o_.lineType == 0 ? 1 : o_.lineType).EndLine();
          out_.Integer(static_cast<long long>(part.size() / 2)).EndLine();
          for (std::size_t p = 0; p + 1 < part.size(); p += 2) WriteXY(out_, part[p], part[p + 1]);
          WriteNodes();
          out_.EndLine();
        }
        break;
      case kKindComposedLine: {
        long id = layer.idBase + ++partNumber_;
        if (row) WriteRow(layer, id);
        if (!Skipped(layer)) {
          WriteStart(layer, id);
          out_.Line("100");
          WriteIds(out_, o_.arcIds);
          WriteNodes();
          out_.EndLine();
        }
        break;
      }
      case kKindPolygon: {
        long id = layer.idBase + o_.featureNumber;
        if (row) WriteRow(layer, id);
        if (Skipped(layer)) break;
        WriteStart(layer, id);
        WriteXY(out_, o_.pointX, o_.pointY);
        if (o_.head.topo == 2) {
          WriteIds(out_, o_.arcIds);
          out_.EndLine();
        } else if (o_.head.topo == 0) {
          for (const std::vector<double>& ring : o_.ringCoords) {
            out_.Integer(static_cast<long long>(ring.size() / 2)).EndLine();
            for (std::size_t p = 0; p + 1 < ring.size(); p += 2)
              WriteXY(out_, ring[p], ring[p + 1]);
          }
          out_.Line("0").EndLine();
        }
        break;
      }
      case kKindAnnotation:
      case kKindAnnotationNoTable: {
        long id = layer.idBase + o_.featureNumber;
        if (row && kind == kKindAnnotation) WriteRow(layer, id);
        if (Skipped(layer)) break;
        const Annotation& a = o_.annotation;
        WriteStart(layer, id);
        WriteOneLine(out_, a.fontName);
        out_.EndLine().Integer(a.color).EndLine();
        out_.Integer(a.fontWeight).Put(',').Integer(a.fontStyle).Put(',');
        if (a.fontFlag != 0) out_.Put(a.fontFlag);
        out_.EndLine();
        out_.Fixed(a.charWidth).Put(',').Fixed(a.charHeight).EndLine();
        out_.Fixed(a.charSpacing).EndLine();
        WriteOneLine(out_, a.text);
        out_.EndLine().Integer(a.anchorCount()).EndLine();
        for (std::size_t p = 0; p + 2 < a.anchors.size(); p += 3)
          out_.Fixed(a.anchors[p])
              .Put(',')
              .Fixed(a.anchors[p + 1])
              .Put(',')
              .Fixed(a.anchors[p + 2])
              .EndLine();
        out_.EndLine();
        break;
      }
      default:
        return;
    }
    AdvanceProgress();
  }

  void AppendFile(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) throw FileError(path + ": cannot open work file");
    std::vector<char> buf(1 << 20);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) out_.file().Write(buf.data(), n);
    std::fclose(in);
  }

  // Readers may widen the bounds while features are read: bring the head's MinX to MaxY lines
  // up to date, in place when the new lines are as long as the old ones, else by writing the
  // head again in front of the rest of the file.
  void CloseWithBounds() {
    std::string now =
        StringPrintf("MinX: %12.3f\r\nMinY: %12.3f\r\nMaxX: %12.3f\r\nMaxY: %12.3f\r\n",
                     o_.head.minX, o_.head.minY, o_.head.maxX, o_.head.maxY);
    if (static_cast<std::int64_t>(now.size()) == boundsLength_) {
      out_.file().Overwrite(boundsOffset_, now);
      out_.Close();
      return;
    }
    out_.Close();
    TextWriter fresh(o_.vctPath, LineEnd::CrLf, OutputFile::Mode::Commit);
    WriteHead(fresh);
    std::FILE* in = std::fopen(o_.vctPath.c_str(), "rb");
    if (in == nullptr || fseeko(in, headEnd_, SEEK_SET) != 0) {
      if (in != nullptr) std::fclose(in);
      throw FileError(o_.vctPath + ": cannot read back the written file");
    }
    std::vector<char> buf(1 << 20);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) fresh.file().Write(buf.data(), n);
    std::fclose(in);
    fresh.Close();
  }

  VctImporter& o_;
  TempDirectory work_;
  TextWriter out_;
  TextWriter attributes_;
  int year_ = 0;
  std::int64_t headEnd_ = 0;
  std::int64_t boundsOffset_ = 0;
  std::int64_t boundsLength_ = 0;
  int patLayer_ = -1;
  long partNumber_ = 0;
  std::string value_;
};

void VctImporter::WriteVct() {
  if (vctPath.empty()) return;
  BeforeWrite();
  Writer(*this).Run();
}

}  // namespace vecconv
