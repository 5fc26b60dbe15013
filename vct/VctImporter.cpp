// The importer framework: the five passes over the layer table that pull the features from the
// derived reader and hand them, with their attribute rows, to the VCT writer.
#include "vct/VctImporter.h"

#include <optional>

#include "platform/Error.h"
#include "platform/Progress.h"
#include "vct/VctWriter.h"

namespace vecconv {

namespace {

constexpr std::string_view kCannotCreate = "目标文件无法创建。";

// One step of RunPass. `takes` picks the layers by their table entry, `writes` then filters each
// feature by the kind NextFeature returned for it, and `hasBlock` decides whether the layer gets a
// table and so whether rows may be written at all.
struct Pass {
  SectionKind section;  // the section the pass opens, none when it continues the one before
  bool closes;          // whether the pass closes its section
  bool (*takes)(const LayerEntry&);
  bool (*writes)(int kind);
  bool (*hasBlock)(const LayerEntry&);
};

// The order matters: the line pass leaves its section open and the composed line pass, which opens
// none, closes it. A pass placed between these two would begin its own section inside the line
// section.
const Pass kPasses[] = {
    {kSectionPoint, true, [](const LayerEntry& l) { return l.selected && l.kind == kKindPoint; },
     [](int k) { return k == kKindPoint; }, [](const LayerEntry&) { return true; }},
    {kSectionLine, false,
     [](const LayerEntry& l) {
       // Lines without a table are taken even when not selected; Run lists them in the layer table
       // under the same condition, so the two tests must change together.
       return (l.selected && l.kind == kKindLine) || l.kind == kKindLineNoTable;
     },
     [](int k) { return k == kKindLine || k == kKindLineNoTable; },
     [](const LayerEntry& l) { return l.kind == kKindLine; }},
    // Composed lines share the line section with the plain lines.
    {kSectionNone, true,
     [](const LayerEntry& l) { return l.selected && l.kind == kKindComposedLine; },
     [](int k) { return k == kKindComposedLine; }, [](const LayerEntry&) { return true; }},
    {kSectionPolygon, true,
     [](const LayerEntry& l) { return l.selected && l.kind == kKindPolygon; },
     [](int k) { return k == kKindPolygon; }, [](const LayerEntry&) { return true; }},
    {kSectionAnnotation, true,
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

// The writer points into the current layer's entry and the shared record block. recordLayer_ is -1
// except while RunPass works on a layer, so this may be called from NextFeature, ReadFeature or
// ReadPointRuns but not from ScanSource or BeforeWrite.
RecordWriter VctImporter::Record() {
  const LayerEntry& layer = layers[recordLayer_];
  return RecordWriter(&layer.fields, &layer.layout, record_.data());
}

// Clears the geometry of every kind, whatever `kind` says. featureNumber, pointX, pointY and
// rowText keep their values, so a reader has to set those it uses for each feature.
void VctImporter::FreeGeometry(int /*kind*/) {
  lineType = 0;
  partCoords.clear();
  arcIds.clear();
  ringCoords.clear();
  fromNode = toNode = leftPolygon = rightPolygon = 0;
  annotation.Clear();
}

// The passes over the layer table for one WriteVct call; the text is written by VctWriter.
class VctImporter::Writer {
 public:
  explicit Writer(VctImporter& owner) : o_(owner) {}

  void Run() {
    // Held outside the try block so that the writer outlives it: only a failure to create the
    // target gets the message above, not a later write error.
    std::optional<VctWriter> out;
    try {
      VctWriter::Options options;
      options.pipelined = true;
      out.emplace(o_.vctPath, options);
    } catch (const FileError& e) {
      throw FileError(std::string(kCannotCreate) + " " + e.what());
    }
    out_ = &*out;
    // A copy, so the separator and the cleared date do not reach the importer's own head, which
    // Finish receives after the passes.
    VctHeader head = o_.head;
    head.separator = o_.separator;
    head.date.clear();  // the year of writing
    out_->WriteHead(head);

    std::vector<const LayerEntry*> listed;
    for (const LayerEntry& l : o_.layers)
      if (l.selected || l.kind == kKindLineNoTable) listed.push_back(&l);
    out_->WriteLayers(listed);

    patLayer_ = -1;
    for (int i = 0; i < o_.layerCount(); ++i) {
      if (o_.layers[i].tableName == "PAT.ADF") {
        patLayer_ = i;
        break;
      }
    }
    try {
      for (const Pass& pass : kPasses) RunPass(pass);
    } catch (...) {
      // If this throws, the earlier feature's error replaces the current one; otherwise the
      // current one is rethrown.
      out_->ThrowPending();  // a feature written before this failure failed first
      throw;
    }
    out_->Finish(o_.head);
  }

 private:
  void RunPass(const Pass& pass) {
    if (pass.section != kSectionNone) out_->BeginSection(pass.section);
    for (int i = 0; i < o_.layerCount(); ++i) {
      LayerEntry& layer = o_.layers[i];
      if (!pass.takes(layer)) continue;
      bool block = pass.hasBlock(layer);
      // Workers may still be formatting rows of this layer from an earlier pass: the layout
      // changes only when it is not the one they use.
      RecordLayout layout = RecordLayout::For(layer.fields, RecordSide::Importer);
      if (layout.size != layer.layout.size || layout.offsets != layer.layout.offsets ||
          layout.sizes != layer.layout.sizes)
        layer.layout = std::move(layout);
      // Sized from the layout settled just above, so this must come after it and before the first
      // ReadFeature fills the block.
      o_.record_.assign(layer.layout.size, 0);
      o_.recordLayer_ = i;
      if (block) out_->BeginTable(layer);
      partNumber_ = 0;
      const bool runs = layer.kind == kKindPoint && pass.writes(kKindPoint);
      const bool rows = block && !layer.fields.empty();
      int k = o_.NextFeature(i, 1);
      while (k != 0) {
        // Features of a kind this pass does not write are still read and freed; they only skip
        // WriteFeature.
        const int r = o_.ReadFeature(i, 0);
        rowAsText_ = r == kRowAsText;
        if (pass.writes(k))
          WriteFeature(i, k, (r == 0 || rowAsText_) && block && !layer.fields.empty());
        o_.FreeGeometry(k);
        // Must run before NextFeature, since the runs start at the feature after the one just
        // written and move the reading past themselves.
        if (runs) WritePointRuns(i, layer, rows);
        k = o_.NextFeature(i, 0);
      }
      if (block) out_->EndTable();
      o_.recordLayer_ = -1;
    }
    if (pass.closes) out_->EndSection();
  }

  // The runs of points that follow the feature just written.
  void WritePointRuns(int index, const LayerEntry& layer, bool rows) {
    o_.ReadPointRuns(index, [&](const VctImporter::PointRun& run) {
      const std::size_t count = run.xy.size() / 2;
      runIds_.resize(count);
      // With idBase 1000, firstNumber 5 and three points the ids are 1005, 1006 and 1007, the same
      // as WriteFeature would give them one by one.
      for (std::size_t p = 0; p < count; ++p)
        runIds_[p] = layer.idBase + run.firstNumber + static_cast<long>(p);
      if (rows && !run.rowEnds.empty()) {
        // rowEnds holds running ends, one for each point: ends of 4 and 9 give the first point
        // characters 0 to 3 and the second 4 to 8.
        std::size_t begin = 0;
        for (std::size_t p = 0; p < count; ++p) {
          out_->WriteRowText(runIds_[p], run.rows.substr(begin, run.rowEnds[p] - begin));
          begin = run.rowEnds[p];
        }
      }
      out_->WritePoints(layer, 1, runIds_, run.xy);
      for (std::size_t p = 0; p < count; ++p) AdvanceProgress();
    });
  }

  void WriteRow(const LayerEntry& layer, long id) {
    if (rowAsText_) {
      out_->WriteRowText(id, o_.rowText);
      return;
    }
    out_->WriteRow(layer, id, RecordView(&layer.fields, &layer.layout, o_.record_.data()));
  }

  LineNodes Nodes() const {
    return {o_.fromNode, o_.toNode, PolygonNumber(o_.leftPolygon), PolygonNumber(o_.rightPolygon)};
  }

  // Polygon 1 is the outside of a coverage.
  long PolygonNumber(long polygon) const {
    // With idBase 100, polygon 2 becomes 102, while 1 and anything below it become 0. Without a
    // PAT.ADF layer every polygon becomes 0.
    if (patLayer_ < 0 || polygon < 2) return 0;
    return polygon + o_.layers[patLayer_].idBase;
  }

  void WriteFeature(int index, int kind, bool row) {
    const LayerEntry& layer = o_.layers[index];
    switch (kind) {
      case kKindPoint: {
        long id = layer.idBase + o_.featureNumber;
        if (row) WriteRow(layer, id);
        out_->WritePoint(layer, id, o_.pointX, o_.pointY);
        break;
      }
      case kKindLine:
      case kKindLineNoTable:
        for (const std::vector<double>& part : o_.partCoords) {
          // Each part becomes a line of its own with its own id and a repeat of the feature's row.
          // The count runs on through the layer: with idBase 100, a feature of two parts gets 101
          // and 102 and the next feature starts at 103.
          long id = layer.idBase + ++partNumber_;
          if (row && layer.kind == kKindLine) WriteRow(layer, id);
          out_->WriteLine(layer, id, o_.lineType, part, Nodes());
        }
        break;
      case kKindComposedLine: {
        long id = layer.idBase + ++partNumber_;
        if (row) WriteRow(layer, id);
        out_->WriteComposedLine(layer, id, o_.arcIds, Nodes());
        break;
      }
      case kKindPolygon: {
        long id = layer.idBase + o_.featureNumber;
        if (row) WriteRow(layer, id);
        out_->WritePolygon(layer, id, o_.pointX, o_.pointY, o_.ringCoords, o_.arcIds);
        break;
      }
      case kKindAnnotation:
      case kKindAnnotationNoTable: {
        long id = layer.idBase + o_.featureNumber;
        if (row && kind == kKindAnnotation) WriteRow(layer, id);
        out_->WriteAnnotation(layer, id, o_.annotation);
        break;
      }
      default:
        return;
    }
    AdvanceProgress();
  }

  VctImporter& o_;
  // Points at the writer local to Run, so it is valid only during that call.
  VctWriter* out_ = nullptr;
  int patLayer_ = -1;
  // The last number given to a line part or composed line; RunPass restarts it at 0 for each
  // layer.
  long partNumber_ = 0;
  bool rowAsText_ = false;  // the current feature's row stands in rowText
  std::vector<long> runIds_;
};

void VctImporter::WriteVct() {
  if (vctPath.empty()) return;
  BeforeWrite();
  try {
    Writer(*this).Run();
  } catch (const FormatError&) {
    // FormatError and FileError pass through unchanged; caught by the last handler, they would be
    // rewrapped as errors in the source file and lose their own type or position.
    throw;
  } catch (const FileError&) {
    throw;
  } catch (const Error& e) {
    throw FormatError(sourcePath, 0, e.what());  // what the writer refused, in the source
  }
}

}  // namespace vecconv
