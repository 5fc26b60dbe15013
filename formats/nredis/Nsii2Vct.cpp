// NREDIS to VCT. The head, layer table, annotations and attribute rows, whose layout NREDIS
// shares with the hub, are read by the hub reader, whose scan also notes where the feature
// blocks and the label section begin; a pass over the feature blocks finds each layer's block
// and the label section is read into an index; the hub writer then writes the points, lines
// and polygons block by block, section by section.
#include "formats/nredis/Nsii2Vct.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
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

constexpr const char* kWantingParameter = "Wanting Command Parameter!\n";
constexpr const char* kCantOpen = "File Can't Open!\n";
constexpr const char* kNotNredis = "File isn't Vct!\n";

// A layer's block in the feature section: where its first record starts.
struct Block {
  int layer = -1;
  int section = kSectionNone;
  std::int64_t offset = 0;
  long line = 0;
  int labelGroup = -1;  // polygon blocks: their group in the label section
};

// Consecutive annotation records.
struct AnnotationRun {
  VctPosition position;
  long count;
};

struct Label {
  long ordinal;
  long id;
  double x, y;
};

// Counts come from the file: never reserve much ahead of the data.
std::size_t ReserveFor(long count) {
  return static_cast<std::size_t>(std::clamp(count, 0L, 1L << 16));
}

class Importer {
 public:
  Importer(std::string source, std::string target)
      : source_(std::move(source)), target_(std::move(target)), hub_(source_) {}

  void Run() {
    std::printf("Path = %s\n", work_.path().c_str());
    hub_.AcceptDataMark(std::string(kDataMark));
    hub_.WatchLines({std::string(kFeatureBegin), std::string(kLabelBegin)});
    std::vector<std::string> annotationCodes;
    bool lastWasAnnotation = false;
    auto observe = [&](const VctRecord& record, const VctPosition& position) {
      if (record.layer < 0 && std::find(annotationCodes.begin(), annotationCodes.end(),
                                        record.code) == annotationCodes.end())
        annotationCodes.push_back(record.code);
      // Where the annotations stand, so that writing them reads only them.
      const bool annotation = record.section == kSectionAnnotation;
      if (annotation && lastWasAnnotation) {
        ++annotationRuns_.back().count;
      } else if (annotation) {
        annotationRuns_.push_back({position, 1});
      }
      lastWasAnnotation = annotation;
    };
    if (!hub_.Open(observe))
      throw FormatError(source_, 0,
                        "not an NREDIS file (it must begin with HeadBegin and its DataMark with "
                        "NREDIS.VECTOR)");
    layers_ = hub_.layers();
    // Features of codes the layer table lacks keep a layer of their own.
    for (const std::string& code : annotationCodes) AddLayer(code, kKindAnnotation);
    in_.Open(source_);
    ScanSource();
    std::printf("Top = %d\n", topo_);
    AdvanceProgress();
    WriteHub();
    AdvanceProgress();
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw FormatError(source_, in_.lineNumber(), what);
  }

  std::string_view Require(std::string_view inside) {
    std::string_view line = in_.ReadLine();
    if (in_.eof()) Fail("the file ends inside the " + std::string(inside));
    return line;
  }

  int AddLayer(const std::string& code, GeometryKind kind) {
    LayerEntry layer;
    layer.code = layer.name = layer.tableName = code;
    layer.kind = kind;
    layer.layout = RecordLayout::For(layer.fields, RecordSide::Exporter);
    layers_.push_back(std::move(layer));
    return static_cast<int>(layers_.size()) - 1;
  }

  int LayerOf(const std::string& code, GeometryKind kind) {
    for (std::size_t i = hub_.layers().size(); i < layers_.size(); ++i)
      if (layers_[i].code == code && layers_[i].kind == kind) return static_cast<int>(i);
    int index = hub_.FindLayer(code);
    return index >= 0 ? index : AddLayer(code, kind);
  }

  // The sections the pipeline needs, as the hub reader's scan found them, then the blocks and
  // the labels from where it saw them begin.
  void ScanSource() {
    const VctPosition features = hub_.WatchedLine(0), labels = hub_.WatchedLine(1);
    // A source without a Topo line has no topology.
    topo_ = hub_.topoGiven() ? hub_.header().topo : 0;
    using Part = VctReader::Part;
    auto hub = [&](Part part) {
      return std::make_pair(hub_.has(part), VctReader::BeginMarker(part));
    };
    const std::pair<bool, std::string_view> required[] = {hub(Part::kFeatureCodes),
                                                          hub(Part::kTableStructure),
                                                          {features.offset >= 0, kFeatureBegin},
                                                          {labels.offset >= 0, kLabelBegin},
                                                          hub(Part::kAttributes)};
    // A block cut short is named before a section that is missing, as a reading in file order
    // would meet them.
    if (features.offset >= 0) {
      in_.Seek(features.offset, features.line);
      ScanFeatures();
    }
    if (labels.offset >= 0) {
      in_.Seek(labels.offset, labels.line);
      ScanLabels();
    }
    for (const auto& [present, name] : required)
      if (!present)
        throw FormatError(source_, 0, "the file has no " + std::string(name) + " section");
    for (Block& block : blocks_) {
      if (block.section != kSectionPolygon) continue;
      if (block.labelGroup >= static_cast<int>(groups_.size()))
        throw FormatError(
            source_, block.line,
            "the label section has no group for the polygon layer " + layers_[block.layer].code);
    }
    for (std::size_t g = 0; g < groups_.size(); ++g)
      for (std::size_t i = 0; i < groups_[g].size(); ++i)
        labelById_.emplace(groups_[g][i].id, std::make_pair(g, i));
  }

  void ScanFeatures() {
    int polygonBlocks = 0;
    for (;;) {
      std::string_view line = Require("feature section");
      if (line == kFeatureEnd) return;
      std::string code(ReadHubText(line, scratch_));
      std::string name(ReadHubText(Require("feature section"), scratch_));
      std::string word(Require("feature section"));
      Block block;
      GeometryKind kind = kKindTable;
      if (word == "Point") {
        block.section = kSectionPoint, kind = kKindPoint;
      } else if (word == "Line") {
        block.section = kSectionLine, kind = kKindLine;
      } else if (word == "Polygon") {
        block.section = kSectionPolygon, kind = kKindPolygon;
        block.labelGroup = polygonBlocks++;
      }
      block.offset = in_.Tell();
      block.line = in_.lineNumber();
      if (block.section != kSectionNone) {
        block.layer = LayerOf(code, kind);
        // The layer table as the hub writes it names a layer by its code; the block keeps the
        // name its features carry.
        if (!name.empty()) layers_[block.layer].name = name;
        blocks_.push_back(block);
      } else {
        ++skippedBlocks_;
      }
      // Records hold only numbers and coordinates: the first LayerEnd line ends the block.
      for (;;) {
        line = Require("feature section");
        if (line == kLayerEnd) break;
        if (line == kFeatureEnd) Fail("the block of the layer " + code + " has no LayerEnd line");
      }
    }
  }

  void ScanLabels() {
    for (;;) {
      std::string_view line = Require("label section");
      if (line == kLabelEnd) return;
      std::vector<Label>& group = groups_.emplace_back();
      if (line == kLabelLayerEnd) continue;  // a polygon layer without polygons
      Require("label section");              // the first line was the code, this the name
      for (;;) {
        line = Require("label section");
        if (line == kLabelLayerEnd) break;
        if (line == kLabelEnd) Fail("a label group has no LabelLayerEnd line");
        Label label{};
        label.ordinal = ParseLong(line);
        label.id = ParseLong(Require("label section"));
        SplitToken tok(Require("label section"), ',');
        label.x = ParseDouble(tok.Next());
        label.y = ParseDouble(tok.Next());
        group.push_back(label);
      }
    }
  }

  // The label of the ordinal-th polygon of a block: the group's entry of that ordinal when it
  // names the polygon, else the first entry that does.
  const Label& FindLabel(const Block& block, long ordinal, long id) {
    const std::vector<Label>& group = groups_[block.labelGroup];
    if (ordinal >= 1 && ordinal <= static_cast<long>(group.size())) {
      const Label& label = group[ordinal - 1];
      if (label.ordinal == ordinal && label.id == id) return label;
    }
    auto it = labelById_.find(id);
    if (it == labelById_.end())
      Fail("the label section has no label point for polygon " + std::to_string(id));
    return groups_[it->second.first][it->second.second];
  }

  void Coordinate(std::string_view inside, double& x, double& y) {
    SplitToken tok(Require(inside), ',');
    x = ParseDouble(tok.Next());
    y = ParseDouble(tok.Next());
  }

  long Count(std::string_view inside) {
    std::string_view line = Require(inside);
    long count = ParseLong(line);
    if (count < 0) Fail("the count " + std::string(line) + " is negative");
    return count;
  }

  void ReadIds(long count, std::vector<long>& ids, std::string_view inside) {
    ids.clear();
    ids.reserve(ReserveFor(count));
    while (static_cast<long>(ids.size()) < count) {
      SplitToken tok(Require(inside), ',');
      std::string_view value;
      while (static_cast<long>(ids.size()) < count && tok.Next(value)) {
        if (Trim(value).empty()) continue;
        ids.push_back(ParseLong(value));
      }
    }
  }

  void ReadPoints(long count, std::vector<double>& xy, std::string_view inside) {
    xy.clear();
    xy.reserve(ReserveFor(count) * 2);
    for (long i = 0; i < count; ++i) {
      double x, y;
      Coordinate(inside, x, y);
      xy.push_back(x);
      xy.push_back(y);
    }
  }

  // After a ring: "0" ends the rings (as the hub writes them); a count followed by a
  // coordinate line is one more ring; anything else (the next record, LayerEnd) ends a record
  // written with its first ring only.
  bool AnotherRing() {
    std::int64_t offset = in_.Tell();
    long lineNumber = in_.lineNumber();
    std::string_view line = Require("polygon record");
    if (line == "0") return false;
    bool more = false;
    if (line != kLayerEnd) {
      std::string_view next = in_.ReadLine();
      more = !in_.eof() && next.find(',') != std::string_view::npos;
    }
    in_.Seek(offset, lineNumber);
    return more;
  }

  void WriteBlock(const Block& block, VctWriter& out) {
    const LayerEntry& layer = layers_[block.layer];
    in_.Seek(block.offset, block.line);
    std::vector<double> xy;
    std::vector<long> ids;
    std::vector<std::vector<double>> rings;
    long ordinal = 0;
    for (;;) {
      std::string_view line = Require("feature section");
      if (line == kLayerEnd) return;
      if (++seen_ % 1024 == 0) AdvanceProgress();
      const long id = ParseLong(line);
      switch (block.section) {
        case kSectionPoint: {
          int type = ParseInt(Require("point record"));
          double x, y, x2 = 0, y2 = 0;
          Coordinate("point record", x, y);
          if (type == 3) Coordinate("point record", x2, y2);
          out.WriteTypedPoint(layer, id, type, x, y, x2, y2);
          break;
        }
        case kSectionLine: {
          int type = ParseInt(Require("line record"));
          long count = Count("line record");
          LineNodes nodes;
          if (type == 100) {
            ReadIds(count, ids, "line record");
          } else {
            ReadPoints(count, xy, "line record");
          }
          if (topo_ == 2) {
            nodes.fromNode = ParseLong(Require("line record"));
            nodes.toNode = ParseLong(Require("line record"));
            nodes.leftPolygon = ParseLong(Require("line record"));
            nodes.rightPolygon = ParseLong(Require("line record"));
          }
          if (type == 100) {
            out.WriteComposedLine(layer, id, ids, nodes);
          } else {
            out.WriteLine(layer, id, type, xy, nodes);
          }
          break;
        }
        case kSectionPolygon: {
          const Label& label = FindLabel(block, ++ordinal, id);
          rings.clear();
          ids.clear();
          if (topo_ != 0) {
            ReadIds(Count("polygon record"), ids, "polygon record");
          } else {
            do {
              long count = Count("polygon record");
              if (count == 0) break;
              ReadPoints(count, rings.emplace_back(), "polygon record");
            } while (AnotherRing());
          }
          out.WritePolygon(layer, id, label.x, label.y, rings, ids);
          break;
        }
        default:
          break;
      }
    }
  }

  void WriteHub() {
    VctHeader head = hub_.header();
    head.dataMark = "CNSDTF-VCT";
    head.topo = topo_;
    head.dim = 2;
    VctWriter::Options options;
    options.fullTableLayerLines = true;  // table-only layers keep their table
    VctWriter out(target_, options);
    out.WriteHead(head);
    std::vector<const LayerEntry*> layers;
    for (const LayerEntry& layer : layers_) layers.push_back(&layer);
    out.WriteLayers(layers);
    for (SectionKind section : {kSectionPoint, kSectionLine, kSectionPolygon}) {
      out.BeginSection(section);
      for (const Block& block : blocks_)
        if (block.section == section) WriteBlock(block, out);
      out.EndSection();
      AdvanceProgress();
    }
    out.BeginSection(kSectionAnnotation);
    VctRecord record;
    for (const AnnotationRun& run : annotationRuns_) {
      hub_.Seek(run.position);
      for (long i = 0; i < run.count && hub_.Next(record); ++i) {
        int layer = record.layer >= 0 ? record.layer : LayerOf(record.code, kKindAnnotation);
        out.WriteAnnotation(layers_[layer], record.id, record.annotation);
      }
    }
    out.EndSection();
    const char separator = head.separator;
    for (std::size_t i = 0; i < hub_.layers().size(); ++i) {
      bool begun = false;
      hub_.ForEachRow(hub_.layers()[i], [&](long id, std::string_view values) {
        if (!begun) out.BeginTable(layers_[i]);
        begun = true;
        out.BeginRow(id);
        out.RowValues(values, separator);
        out.EndRow();
      });
      if (begun) out.EndTable();
    }
    out.Finish(head);
    if (skippedBlocks_ > 0)
      ShowMessage(MessageKind::Warning,
                  source_ + ": " + std::to_string(skippedBlocks_) +
                      " feature block(s) whose geometry word is not Point, Line or Polygon were "
                      "not converted");
  }

  std::string source_, target_;
  VctReader hub_;
  VctLineReader in_;
  TempDirectory work_;
  std::vector<LayerEntry> layers_;
  std::vector<Block> blocks_;
  std::vector<AnnotationRun> annotationRuns_;
  std::vector<std::vector<Label>> groups_;
  std::unordered_map<long, std::pair<std::size_t, std::size_t>> labelById_;  // first occurrence
  int topo_ = 0;
  long seen_ = 0;
  long skippedBlocks_ = 0;
  std::string scratch_;
};

}  // namespace

int Nsii2Vct(int argc, const char* const argv[]) {
  if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr) {
    std::fputs(kWantingParameter, stdout);
    return 1;
  }
  std::string source = argv[1], target = argv[2];
  if (std::FILE* f = std::fopen(source.c_str(), "rb"); f != nullptr && !IsDirectory(source)) {
    std::fclose(f);
  } else {
    if (f != nullptr) std::fclose(f);
    std::fputs(kCantOpen, stdout);
    return 1;
  }
  if (ReadDataMark(source) != TextKind::Nredis) {
    std::fputs(kNotNredis, stdout);
    return 1;
  }
  try {
    Importer(source, target).Run();
  } catch (const FileError&) {
    std::fputs(kCantOpen, stdout);
    throw;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace vecconv
