// VCT to NREDIS. One scan of the hub finds where each layer's features stand. The head, the
// layer table, the annotations and the attribute rows, whose layout NREDIS shares with the hub,
// are written by the hub writer into a work file; the target is then written in NREDIS order
// from it, with the feature blocks written from the layers' places straight into the target and
// the label groups, which follow them, through a second work file. The features of a block are
// numbered in the order of the hub and formatted by blocks on workers where there are any; the
// attribute rows are then written on a thread of their own meanwhile.
#include "formats/nredis/Vct2Nsii.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/nredis/NredisFormat.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/FeatureBlocks.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"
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

constexpr std::string_view kEol = "\r\n";

// What every thread that formats a layer's features reads: fixed before the first one.
struct BlockPlan {
  int section = kSectionNone;
  std::size_t dim = 2;
  int topo = 0;
  const LayerEntry* layer = nullptr;
};

// The outputs of a layer's formatted features.
enum BlockOutput { kFeatures, kLabels };

// One feature of a layer's block, and a polygon's label, on any thread.
class FeatureBlockText : public FeatureFormatter {
 public:
  explicit FeatureBlockText(const BlockPlan& plan) : plan_(plan) {}

  void Format(const ExportFeature& feature, RecordView /*row*/, FeatureText& text) override {
    const VctRecord& r = feature.record;
    // The last output first: asking for it may move the others.
    std::string* labels = plan_.section == kSectionPolygon ? &text.To(kLabels) : nullptr;
    std::string& out = text.To(kFeatures);
    Line(out, r.id);
    switch (plan_.section) {
      case kSectionPoint:
        Line(out, r.pointType);
        XY(out, r.x, r.y);
        if (r.pointType == 3) XY(out, r.x2, r.y2);
        break;
      case kSectionLine:
        Line(out, r.lineType);
        if (r.lineType == 100) {
          Ids(out, r.arcIds);
        } else {
          Points(out, r.coords);
        }
        if (plan_.topo == 2) {
          Line(out, r.fromNode);
          Line(out, r.toNode);
          Line(out, r.leftPolygon);
          Line(out, r.rightPolygon);
        }
        break;
      case kSectionPolygon:
        if (plan_.topo != 0) {
          Ids(out, r.arcIds);
        } else {
          // Every ring, as the hub lays them out: a count and its points, then "0".
          for (const std::vector<double>& ring : r.rings) Points(out, ring);
          out += "0\r\n";
        }
        if (feature.number == 1) {
          AppendNredisText(*labels, plan_.layer->code);
          *labels += kEol;
          AppendNredisText(*labels, plan_.layer->name);
          *labels += "\r\n\r\n";
        }
        Line(*labels, feature.number);
        Line(*labels, r.id);
        XY(*labels, r.x, r.y);
        *labels += kEol;
        break;
      default:
        break;
    }
    out += kEol;
  }

 private:
  // A number on a line of its own, appended at once.
  static void Line(std::string& out, long long value) {
    char line[kIntegerRoom + 2];
    std::size_t n = FormatIntegerInto(line, value);
    line[n++] = '\r';
    line[n++] = '\n';
    out.append(line, n);
  }
  // One line "x,y".
  static void XY(std::string& out, double x, double y) { AppendCoordinates(out, x, ",", y, kEol); }
  // A count of points, then each point's x and y.
  void Points(std::string& out, const std::vector<double>& coords) {
    const std::size_t dim = plan_.dim;
    Line(out, static_cast<long long>(coords.size() / dim));
    for (std::size_t p = 0; p + 1 < coords.size(); p += dim) XY(out, coords[p], coords[p + 1]);
  }
  // Eight ids to a line, separated by commas, after their count.
  static void Ids(std::string& out, const std::vector<long>& ids) {
    Line(out, static_cast<long long>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i % 8 != 0) out += ',';
      AppendInteger(out, ids[i]);
      if (i % 8 == 7 || i + 1 == ids.size()) out += kEol;
    }
  }

  const BlockPlan& plan_;
};

// On the walk of one layer: each feature numbered in the order of the hub, the text appended
// to the block and the labels block by block.
class BlockSteps : public FeatureSteps {
 public:
  BlockSteps(const BlockPlan& plan, TextWriter& features, TextWriter& labels, long& seen)
      : plan_(plan), features_(features), labels_(labels), seen_(seen) {}

  bool Prepare(const VctRecord& /*record*/, ExportFeature& feature) override {
    if (++seen_ % 1024 == 0) AdvanceProgress();
    feature.number = ++number_;
    return true;
  }
  std::unique_ptr<FeatureFormatter> NewFormatter() const override {
    return std::make_unique<FeatureBlockText>(plan_);
  }
  void Commit(FeatureText& text, std::span<const ExportFeature> /*features*/) override {
    if (plan_.section == kSectionPolygon) labels_.Write(text.To(kLabels));
    features_.Write(text.To(kFeatures));
  }
  // A point is a few short lines: without workers, a commit of each one would cost about as much
  // as its formatting.
  bool FormatsByBlocksAlone() const override { return plan_.section == kSectionPoint; }

 private:
  const BlockPlan& plan_;
  TextWriter& features_;
  TextWriter& labels_;
  long& seen_;
  long number_ = 0;
};

class Exporter {
 public:
  Exporter(std::string vctPath, std::string targetPath)
      : vctPath_(std::move(vctPath)), targetPath_(std::move(targetPath)), in_(vctPath_) {}

  int Run() {
    if (!Scan()) return 1;
    AdvanceProgress();
    topo_ = in_.header().topo;
    if (FormattingWorkers(vctPath_) > 0) {
      AssembleBesideRows();
    } else {
      WriteSharedSections();
      AdvanceProgress();
      Assemble();
    }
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
    try {
      VctWriter out(work_.File("sections.vct"), SectionOptions());
      WriteLeadingSections(out, true);
      WriteTables(out);
    } catch (const FileError& e) {
      throw FatalError(e.what());
    }
  }

  static VctWriter::Options SectionOptions() {
    VctWriter::Options options;
    options.fullTableLayerLines = true;  // table-only layers keep their table
    options.dataMark = std::string(kDataMark);
    options.compactHead = true;
    return options;
  }

  // Head, feature codes, table structures and the feature sections, empty but for the
  // annotations (when `annotations`).
  void WriteLeadingSections(VctWriter& out, bool annotations) {
    const VctHeader& head = in_.header();
    std::vector<const LayerEntry*> layers;
    for (const LayerEntry& layer : in_.layers()) layers.push_back(&layer);
    out.WriteHead(head);
    out.WriteLayers(layers);
    for (SectionKind s : {kSectionPoint, kSectionLine, kSectionPolygon}) {
      out.BeginSection(s);
      out.EndSection();
    }
    out.BeginSection(kSectionAnnotation);
    VctRecord record;
    for (const FeatureRun& run : annotations ? annotationRuns_ : std::vector<FeatureRun>()) {
      in_.Seek(run.position);
      for (long i = 0; i < run.count && in_.Next(record); ++i) {
        out.WriteAnnotation(in_.layers()[record.layer], record.id, record.annotation);
        ++annotations_;
      }
    }
    out.EndSection();
  }

  // The attribute rows, then the file put in place. Reads the rows alone: safe beside a walk of
  // the features.
  void WriteTables(VctWriter& out) {
    const char separator = in_.header().separator;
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
    out.Finish(in_.header());
    parts_ = out.parts();
  }

  void Text(TextWriter& out, std::string_view text) {
    scratch_.clear();
    AppendNredisText(scratch_, text);
    out.Line(scratch_);
  }

  void WriteBlock(int index, TextWriter& features, TextWriter& labels) {
    const LayerEntry& layer = in_.layers()[index];
    const int section = SectionOfKind(layer.kind);
    features.EndLine();
    Text(features, layer.code);
    Text(features, layer.name);
    features.Line(BlockWord(layer.kind)).EndLine();
    // A layer whose geometry word and records disagree keeps only the records of its word.
    std::vector<VctRecordStream::Run> walk;
    for (const FeatureRun& run : runs_[index])
      if (run.section == section) walk.push_back({run.position, run.count});
    if (!walk.empty()) {
      BlockPlan plan;
      plan.section = section;
      plan.dim = static_cast<std::size_t>(in_.header().dim);
      plan.topo = topo_;
      plan.layer = &layer;
      const int workers = FormattingWorkers(vctPath_);
      BlockSteps steps(plan, features, labels, seen_);
      VctRecordStream records(in_, std::move(walk), true, workers > 0);
      FeatureBlockText own(plan);
      FormatFeatures(records, steps, own, workers);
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
    if (points.begin < 0 || parts_.attributes.begin < 0)
      throw FatalError(sections + ": the work file has no attributes");
    try {
      TextWriter out(targetPath_, LineEnd::CrLf, OutputFile::Mode::Commit);
      out.file().AppendFrom(sections, 0, points.begin);
      AdvanceProgress();
      WriteFeatureBlocks(out);
      AppendTrailingParts(out);
    } catch (const FileError& e) {
      throw FatalError(e.what());
    }
  }

  // Assemble with the attribute rows written on a thread of their own while the features are:
  // the head's part of the target comes from a work file of its own, written first. An error
  // of the rows is the one reported, as when they are written before the features.
  void AssembleBesideRows() {
    const std::string lead = work_.File("lead.vct");
    std::unique_ptr<VctWriter> sections;
    VctWriter::Span points;
    try {
      {
        VctWriter out(lead, SectionOptions());
        WriteLeadingSections(out, false);
        out.Finish(in_.header());
        points = out.parts().sections[kSectionPoint];
      }
      sections = std::make_unique<VctWriter>(work_.File("sections.vct"), SectionOptions());
      WriteLeadingSections(*sections, true);
    } catch (const FileError& e) {
      throw FatalError(e.what());
    }
    AdvanceProgress();
    std::exception_ptr rowsFailed;
    ThreadGroup rows;
    rows.Start([&] {
      try {
        WriteTables(*sections);
      } catch (...) {
        rowsFailed = std::current_exception();
      }
    });
    const auto rowsWritten = [&] {
      rows.Join();
      sections.reset();
      if (!rowsFailed) return;
      try {
        std::rethrow_exception(rowsFailed);
      } catch (const FileError& e) {
        throw FatalError(e.what());
      }
    };
    try {
      if (points.begin < 0) throw FatalError(lead + ": the work file has no attributes");
      TextWriter out(targetPath_, LineEnd::CrLf, OutputFile::Mode::Commit);
      out.file().AppendFrom(lead, 0, points.begin);
      AdvanceProgress();
      WriteFeatureBlocks(out);
      rowsWritten();
      if (parts_.attributes.begin < 0)
        throw FatalError(work_.File("sections.vct") + ": the work file has no attributes");
      AppendTrailingParts(out);
    } catch (...) {
      rowsWritten();
      try {
        throw;
      } catch (const FileError& e) {
        throw FatalError(e.what());
      }
    }
  }

  // The feature blocks, into the target, and their labels, into their work file.
  void WriteFeatureBlocks(TextWriter& out) {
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

  // The labels, the attributes and the annotations after the feature blocks.
  void AppendTrailingParts(TextWriter& out) {
    const std::string sections = work_.File("sections.vct");
    const VctWriter::Span& annotations = parts_.sections[kSectionAnnotation];
    out.EndLine();
    out.file().AppendFrom(work_.File("label.temp"));
    out.EndLine();
    out.file().AppendFrom(sections, parts_.attributes.begin, parts_.attributes.end);
    if (annotations_ > 0 && annotations.begin >= 0) {
      out.EndLine();
      out.file().AppendFrom(sections, annotations.begin, annotations.end);
    }
    out.Close();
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
