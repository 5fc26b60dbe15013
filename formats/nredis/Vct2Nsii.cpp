// VCT to NREDIS. One scan of the hub finds where each layer's features stand. The head, the
// layer table, the annotations and the attribute rows, whose layout NREDIS shares with the hub,
// are written by the hub writer into a work file; the target is then written in NREDIS order
// from it, with the feature blocks written from the layers' places straight into the target and
// the label groups, which follow them, through a second work file.
#include "formats/nredis/Vct2Nsii.h"

#include <cstdio>
#include <string>
#include <vector>

#include "formats/nredis/NredisFormat.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/VctReader.h"
#include "vct/VctText.h"
#include "vct/VctWriter.h"

namespace vecconv {

namespace {

using namespace nredis;

// Consecutive features of one layer and section.
struct FeatureRun {
  VctPosition position;
  int section;
  long count;
};

// The geometry word of a layer's feature block; annotations and tables have none.
const char* BlockWord(GeometryKind kind) {
  return kind == kKindAnnotation || kind == kKindAnnotationNoTable ? nullptr : GeometryWord(kind);
}

int SectionOfKind(GeometryKind kind) {
  switch (kind) {
    case kKindPoint:
      return kSectionPoint;
    case kKindLine:
    case kKindComposedLine:
    case kKindLineNoTable:
      return kSectionLine;
    case kKindPolygon:
      return kSectionPolygon;
    default:
      return kSectionNone;
  }
}

class Exporter {
 public:
  Exporter(std::string vctPath, std::string targetPath)
      : vctPath_(std::move(vctPath)), targetPath_(std::move(targetPath)), in_(vctPath_) {}

  int Run() {
    if (!Scan()) return 1;
    AdvanceProgress();
    topo_ = in_.header().topo;
    WriteSharedSections();
    AdvanceProgress();
    Assemble();
    AdvanceProgress();
    if (long unknown = in_.unknownCodeCount(); unknown > 0) {
      ShowMessage(MessageKind::Warning,
                  vctPath_ + ": " + std::to_string(unknown) +
                      (unknown == 1 ? " feature whose code names no layer was"
                                    : " features whose code names no layer were") +
                      " not converted");
    }
    return 0;
  }

 private:
  bool Scan() {
    std::vector<VctFeatureRun> found;
    bool isVct;
    try {
      isVct = in_.OpenWithRuns(found);
    } catch (const FileError& e) {
      throw FatalError(e.what());
    }
    runs_.resize(in_.layers().size());
    for (const VctFeatureRun& run : found) {
      if (run.layer < 0) continue;
      // Annotations keep their file order; the other features are regrouped by layer.
      (run.position.section == kSectionAnnotation ? annotationRuns_ : runs_[run.layer])
          .push_back({run.position, run.position.section, run.count});
    }
    return isVct;
  }

  // Head, feature codes, table structures, annotations and attribute rows, as the hub writer
  // writes them.
  void WriteSharedSections() {
    const VctHeader& head = in_.header();
    VctWriter::Options options;
    options.fullTableLayerLines = true;  // table-only layers keep their table
    options.dataMark = std::string(kDataMark);
    options.compactHead = true;
    std::vector<const LayerEntry*> layers;
    for (const LayerEntry& layer : in_.layers()) layers.push_back(&layer);
    try {
      VctWriter out(work_.File("sections.vct"), options);
      out.WriteHead(head);
      out.WriteLayers(layers);
      for (SectionKind s : {kSectionPoint, kSectionLine, kSectionPolygon}) {
        out.BeginSection(s);
        out.EndSection();
      }
      out.BeginSection(kSectionAnnotation);
      VctRecord record;
      for (const FeatureRun& run : annotationRuns_) {
        in_.Seek(run.position);
        for (long i = 0; i < run.count && in_.Next(record); ++i) {
          out.WriteAnnotation(in_.layers()[record.layer], record.id, record.annotation);
          ++annotations_;
        }
      }
      out.EndSection();
      const char separator = head.separator;
      for (const LayerEntry& layer : in_.layers()) {
        bool begun = false;
        in_.ForEachRow(layer, [&](long id, std::string_view values) {
          if (!begun) out.BeginTable(layer);
          begun = true;
          out.BeginRow(id);
          out.RowValues(values, separator);
          out.EndRow();
        });
        if (begun) out.EndTable();
      }
      out.Finish(head);
      parts_ = out.parts();
    } catch (const FileError& e) {
      throw FatalError(e.what());
    }
  }

  void Text(TextWriter& out, std::string_view text) {
    scratch_.clear();
    AppendNredisText(scratch_, text);
    out.Line(scratch_);
  }

  static void XY(TextWriter& out, double x, double y) { out.Fixed(x).Put(',').Fixed(y).EndLine(); }

  // Eight ids to a line, separated by commas, after their count.
  static void Ids(TextWriter& out, const std::vector<long>& ids) {
    out.Integer(static_cast<long long>(ids.size())).EndLine();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i % 8 != 0) out.Put(',');
      out.Integer(ids[i]);
      if (i % 8 == 7 || i + 1 == ids.size()) out.EndLine();
    }
  }

  void WriteBlock(int index, TextWriter& features, TextWriter& labels) {
    const LayerEntry& layer = in_.layers()[index];
    const int section = SectionOfKind(layer.kind);
    const int dim = in_.header().dim;
    features.EndLine();
    Text(features, layer.code);
    Text(features, layer.name);
    features.Line(BlockWord(layer.kind)).EndLine();
    long ordinal = 0;
    VctRecord r;
    for (const FeatureRun& run : runs_[index]) {
      // A layer whose geometry word and records disagree keeps only the records of its word.
      if (run.section != section) continue;
      in_.Seek(run.position);
      for (long i = 0; i < run.count && in_.Next(r); ++i) {
        if (++seen_ % 1024 == 0) AdvanceProgress();
        features.Integer(r.id).EndLine();
        switch (section) {
          case kSectionPoint:
            features.Integer(r.pointType).EndLine();
            XY(features, r.x, r.y);
            if (r.pointType == 3) XY(features, r.x2, r.y2);
            break;
          case kSectionLine:
            features.Integer(r.lineType).EndLine();
            if (r.lineType == 100) {
              Ids(features, r.arcIds);
            } else {
              features.Integer(static_cast<long long>(r.coords.size() / dim)).EndLine();
              for (std::size_t p = 0; p + 1 < r.coords.size(); p += dim)
                XY(features, r.coords[p], r.coords[p + 1]);
            }
            if (topo_ == 2) {
              features.Integer(r.fromNode).EndLine().Integer(r.toNode).EndLine();
              features.Integer(r.leftPolygon).EndLine().Integer(r.rightPolygon).EndLine();
            }
            break;
          case kSectionPolygon:
            if (topo_ != 0) {
              Ids(features, r.arcIds);
            } else {
              // Every ring, as the hub lays them out: a count and its points, then "0".
              for (const std::vector<double>& ring : r.rings) {
                features.Integer(static_cast<long long>(ring.size() / dim)).EndLine();
                for (std::size_t p = 0; p + 1 < ring.size(); p += dim)
                  XY(features, ring[p], ring[p + 1]);
              }
              features.Line("0");
            }
            if (ordinal == 0) {
              Text(labels, layer.code);
              Text(labels, layer.name);
              labels.EndLine();
            }
            labels.Integer(++ordinal).EndLine().Integer(r.id).EndLine();
            XY(labels, r.x, r.y);
            labels.EndLine();
            break;
          default:
            break;
        }
        features.EndLine();
      }
    }
    features.Line(kLayerEnd);
    if (section == kSectionPolygon) labels.Line(kLabelLayerEnd).EndLine();
  }

  // The target in NREDIS order: head, feature codes, table structures, features, labels,
  // attributes, annotations. The features go straight into the target; the labels, which come
  // after them, through a work file; the other parts are copied from where the writer put them.
  void Assemble() {
    const std::string sections = work_.File("sections.vct");
    const VctWriter::Span& points = parts_.sections[kSectionPoint];
    const VctWriter::Span& annotations = parts_.sections[kSectionAnnotation];
    if (points.begin < 0 || parts_.attributes.begin < 0)
      throw FatalError(sections + ": the work file has no attributes");
    try {
      TextWriter out(targetPath_, LineEnd::CrLf, OutputFile::Mode::Commit);
      out.file().AppendFrom(sections, 0, points.begin);
      AdvanceProgress();
      {
        TextWriter labels(work_.File("label.temp"));
        out.Line(kFeatureBegin);
        labels.Line(kLabelBegin);
        AdvanceProgress();
        for (std::size_t i = 0; i < in_.layers().size(); ++i) {
          const LayerEntry& layer = in_.layers()[i];
          if (BlockWord(layer.kind) == nullptr) continue;
          WriteBlock(static_cast<int>(i), out, labels);
          AdvanceProgress();
        }
        labels.Line(kLabelEnd);
        out.Line(kFeatureEnd);
        labels.Close();
      }
      out.EndLine();
      out.file().AppendFrom(work_.File("label.temp"));
      out.EndLine();
      out.file().AppendFrom(sections, parts_.attributes.begin, parts_.attributes.end);
      if (annotations_ > 0 && annotations.begin >= 0) {
        out.EndLine();
        out.file().AppendFrom(sections, annotations.begin, annotations.end);
      }
      out.Close();
    } catch (const FileError& e) {
      throw FatalError(e.what());
    }
  }

  std::string vctPath_, targetPath_;
  VctReader in_;
  TempDirectory work_;
  VctWriter::Parts parts_;                     // of the work file
  std::vector<std::vector<FeatureRun>> runs_;  // per layer
  std::vector<FeatureRun> annotationRuns_;
  long annotations_ = 0;
  long seen_ = 0;
  int topo_ = 0;
  std::string scratch_;
};

}  // namespace

int Vct2Nsii(int argc, const char* const argv[]) {
  if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr)
    throw FatalError("VCT2NSII: wrong arguments (expected: VCT2NSII source.vct target.nsi)");
  Exporter exporter(argv[1], argv[2]);
  return exporter.Run();
}

}  // namespace vecconv
