// NREDIS to VCT. The head, layer table, annotations and attribute rows, whose layout NREDIS
// shares with the hub, are read by the hub reader, whose scan also notes where the feature
// blocks and the label section begin; a pass over the feature blocks finds each layer's block
// and the label section is read into an index; the hub writer then writes the points, lines
// and polygons block by block, section by section.
#include "formats/nredis/Nsii2Vct.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/nredis/NredisFormat.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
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
  std::int64_t end = 0;  // where the blank lines before its LayerEnd line begin
  int labelGroup = -1;   // polygon blocks: their group in the label section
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

// The bytes a worker reads of a block at a time, and the workers at most.
std::size_t pieceBytes = std::size_t(1) << 18;
constexpr int kMaxPieceWorkers = 8;
std::atomic<std::size_t> piecesWritten{0};  // by the last conversion

// One record of a feature block as read.
struct Feature {
  long id = 0;
  int type = 0;
  double x = 0, y = 0, x2 = 0, y2 = 0;
  std::vector<double> xy;
  std::vector<long> ids;
  std::vector<std::vector<double>> rings;
  LineNodes nodes;
};

template <class Lines>
void ReadCoordinate(Lines& in, std::string_view inside, double& x, double& y) {
  SplitToken tok(in.Require(inside), ',');
  x = ParseDouble(tok.Next());
  y = ParseDouble(tok.Next());
}

template <class Lines>
long ReadCount(Lines& in, std::string_view inside) {
  std::string_view line = in.Require(inside);
  long count = ParseLong(line);
  if (count < 0) in.Fail("the count " + std::string(line) + " is negative");
  return count;
}

template <class Lines>
void ReadIds(Lines& in, long count, std::vector<long>& ids, std::string_view inside) {
  ids.clear();
  ids.reserve(ReserveFor(count));
  while (static_cast<long>(ids.size()) < count) {
    SplitToken tok(in.Require(inside), ',');
    std::string_view value;
    while (static_cast<long>(ids.size()) < count && tok.Next(value)) {
      if (Trim(value).empty()) continue;
      ids.push_back(ParseLong(value));
    }
  }
}

template <class Lines>
void ReadPoints(Lines& in, long count, std::vector<double>& xy, std::string_view inside) {
  xy.clear();
  xy.reserve(ReserveFor(count) * 2);
  for (long i = 0; i < count; ++i) {
    double x, y;
    ReadCoordinate(in, inside, x, y);
    xy.push_back(x);
    xy.push_back(y);
  }
}

// After a ring: "0" ends the rings (as the hub writes them); a count followed by a
// coordinate line is one more ring; anything else (the next record, LayerEnd) ends a record
// written with its first ring only.
template <class Lines>
bool AnotherRing(Lines& in) {
  const auto at = in.Tell();
  std::string_view line = in.Require("polygon record");
  if (line == "0") return false;
  bool more = false;
  if (line != kLayerEnd) {
    std::string_view next;
    more = in.Next(next) && next.find(',') != std::string_view::npos;
  }
  in.Seek(at);
  return more;
}

// The rest of a record after its id line.
template <class Lines>
void ReadFeature(Lines& in, int section, int topo, Feature& f) {
  switch (section) {
    case kSectionPoint:
      f.type = ParseInt(in.Require("point record"));
      f.x2 = f.y2 = 0;
      ReadCoordinate(in, "point record", f.x, f.y);
      if (f.type == 3) ReadCoordinate(in, "point record", f.x2, f.y2);
      break;
    case kSectionLine: {
      f.type = ParseInt(in.Require("line record"));
      long count = ReadCount(in, "line record");
      f.nodes = {};
      if (f.type == 100) {
        ReadIds(in, count, f.ids, "line record");
      } else {
        ReadPoints(in, count, f.xy, "line record");
      }
      if (topo == 2) {
        f.nodes.fromNode = ParseLong(in.Require("line record"));
        f.nodes.toNode = ParseLong(in.Require("line record"));
        f.nodes.leftPolygon = ParseLong(in.Require("line record"));
        f.nodes.rightPolygon = ParseLong(in.Require("line record"));
      }
      break;
    }
    case kSectionPolygon:
      f.rings.clear();
      f.ids.clear();
      if (topo != 0) {
        ReadIds(in, ReadCount(in, "polygon record"), f.ids, "polygon record");
      } else {
        do {
          long count = ReadCount(in, "polygon record");
          if (count == 0) break;
          ReadPoints(in, count, f.rings.emplace_back(), "polygon record");
        } while (AnotherRing(in));
      }
      break;
    default:
      break;
  }
}

// The lines of a piece of a block held in memory, read as VctLineReader reads them. Where its
// bytes end, or where the file would report a fault, the piece is read again from the file.
class MemoryLines {
 public:
  struct NeedMore {};  // the bytes end before the record
  struct Uneven {};    // not read apart from the file

  MemoryLines(const char* data, std::size_t size, std::size_t pos)
      : data_(data), size_(size), pos_(pos) {}

  std::string_view Require(std::string_view) {
    std::string_view line;
    if (!Line(line)) throw NeedMore{};
    return line;
  }
  [[noreturn]] void Fail(const std::string&) { throw Uneven{}; }
  std::size_t Tell() const { return pos_; }
  void Seek(std::size_t at) { pos_ = at; }
  bool Next(std::string_view& line) {
    line = Require({});
    return true;
  }
  // To the start of the next line that is not blank; its start.
  std::size_t SkipBlank() {
    for (;;) {
      const std::size_t at = pos_;
      std::string_view line;
      if (!RawLine(line)) throw NeedMore{};
      if (!line.empty()) {
        pos_ = at;
        return at;
      }
    }
  }

 private:
  // The next line, trimmed; false when the bytes end first.
  bool RawLine(std::string_view& line) {
    const void* nl = std::memchr(data_ + pos_, '\n', size_ - pos_);
    if (nl == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - data_);
    line = Trim(std::string_view(data_ + pos_, end - pos_));
    pos_ = end + 1;
    return true;
  }
  // The next line that is not blank, trimmed; false when the bytes end first.
  bool Line(std::string_view& line) {
    while (RawLine(line))
      if (!line.empty()) return true;
    return false;
  }

  const char* data_;
  std::size_t size_;
  std::size_t pos_;
};

// The features of a piece, kept flat until they are written in file order.
class FeatureLog {
 public:
  struct Cursor {
    std::size_t entry = 0, value = 0, id = 0, ring = 0;
  };
  void Clear() {
    entries_.clear();
    values_.clear();
    ids_.clear();
    ringSizes_.clear();
    pointRuns_.clear();
  }
  void Add(int section, const Feature& f) {
    if (section == kSectionPoint) {
      // Points of one type in a row are one run, handed to the writer at once.
      if (pointRuns_.empty() || pointRuns_.back().type != f.type) pointRuns_.push_back({f.type});
      ++pointRuns_.back().count;
      ids_.push_back(f.id);
      values_.push_back(f.x);
      values_.push_back(f.y);
      if (f.type == 3) {
        values_.push_back(f.x2);
        values_.push_back(f.y2);
      }
      return;
    }
    Entry& e = entries_.emplace_back();
    e.id = f.id, e.type = f.type, e.nodes = f.nodes;
    e.v[0] = f.x, e.v[1] = f.y, e.v[2] = f.x2, e.v[3] = f.y2;
    if (section == kSectionLine) {
      if (f.type == 100) {
        e.ids = f.ids.size();
        ids_.insert(ids_.end(), f.ids.begin(), f.ids.end());
      } else {
        e.values = f.xy.size();
        values_.insert(values_.end(), f.xy.begin(), f.xy.end());
      }
    } else if (section == kSectionPolygon) {
      e.ids = f.ids.size();
      ids_.insert(ids_.end(), f.ids.begin(), f.ids.end());
      e.rings = f.rings.size();
      for (const std::vector<double>& ring : f.rings) {
        ringSizes_.push_back(ring.size());
        values_.insert(values_.end(), ring.begin(), ring.end());
      }
    }
  }
  // The points added, run by run: fn(type, ids, values) as VctWriter::WritePoints takes them.
  template <class Fn>
  void ForEachPointRun(Fn fn) const {
    std::size_t id = 0, value = 0;
    for (const PointRun& run : pointRuns_) {
      const std::size_t values = run.count * (run.type == 3 ? 4 : 2);
      fn(run.type, std::span<const long>(ids_.data() + id, run.count),
         std::span<const double>(values_.data() + value, values));
      id += run.count;
      value += values;
    }
  }
  // The features added of a section other than points.
  bool Next(Cursor& c, Feature& f) const {
    if (c.entry == entries_.size()) return false;
    const Entry& e = entries_[c.entry++];
    f.id = e.id, f.type = e.type, f.nodes = e.nodes;
    f.x = e.v[0], f.y = e.v[1], f.x2 = e.v[2], f.y2 = e.v[3];
    f.xy.assign(values_.begin() + c.value, values_.begin() + c.value + e.values);
    c.value += e.values;
    f.ids.assign(ids_.begin() + c.id, ids_.begin() + c.id + e.ids);
    c.id += e.ids;
    f.rings.resize(e.rings);
    for (std::vector<double>& ring : f.rings) {
      const std::size_t size = ringSizes_[c.ring++];
      ring.assign(values_.begin() + c.value, values_.begin() + c.value + size);
      c.value += size;
    }
    return true;
  }

 private:
  struct Entry {
    long id = 0;
    int type = 0;
    double v[4] = {0, 0, 0, 0};
    LineNodes nodes;
    std::size_t values = 0, ids = 0, rings = 0;
  };
  struct PointRun {
    int type = 0;
    std::size_t count = 0;
  };
  std::vector<Entry> entries_;
  std::vector<PointRun> pointRuns_;
  std::vector<double> values_;
  std::vector<long> ids_;
  std::vector<std::size_t> ringSizes_;
};

// The records of a piece from `in` up to the first that starts at or after `stop`; true when
// that is the block's LayerEnd line (at or after `blockEnd`, where the block's last records end).
bool ReadPiece(MemoryLines& in, int section, int topo, std::size_t stop, std::size_t blockEnd,
               FeatureLog& log) {
  Feature f;
  for (;;) {
    const std::size_t at = in.SkipBlank();
    if (at >= stop) {
      if (stop < blockEnd) return false;
      if (in.Require({}) != kLayerEnd) throw MemoryLines::Uneven{};
      in.Seek(at);
      return true;
    }
    std::string_view line = in.Require({});
    if (line == kLayerEnd) throw MemoryLines::Uneven{};
    f.id = ParseLong(line);
    ReadFeature(in, section, topo, f);
    log.Add(section, f);
  }
}

// The start of the first line at or after pos (a line start, or moved to the next one) that
// is not blank and follows a blank line, as records stand in the files this system and its kin
// write; npos when the bytes hold none.
std::size_t FindRecordCut(const char* data, std::size_t size, std::size_t pos) {
  if (pos > size) return std::string_view::npos;
  if (pos > 0 && data[pos - 1] != '\n') {
    const void* nl = std::memchr(data + pos, '\n', size - pos);
    if (nl == nullptr) return std::string_view::npos;
    pos = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
  }
  bool afterBlank = false;
  while (pos < size) {
    const void* nl = std::memchr(data + pos, '\n', size - pos);
    if (nl == nullptr) return std::string_view::npos;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
    const bool blank = Trim(std::string_view(data + pos, end - pos)).empty();
    if (!blank && afterBlank) return pos;
    afterBlank = blank;
    pos = end + 1;
  }
  return std::string_view::npos;
}

std::size_t ReadAt(int fd, char* into, std::size_t want, std::int64_t at, const std::string& path) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(at) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(path + ": read error: " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

class Importer {
 public:
  Importer(std::string source, std::string target)
      : source_(std::move(source)), target_(std::move(target)), hub_(source_) {}
  ~Importer() {
    if (scanFd_ >= 0) ::close(scanFd_);
  }
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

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
      } else {
        ++skippedBlocks_;
      }
      // Records hold only numbers and coordinates: the first LayerEnd line ends the block.
      if (FindLayerEnd(block)) {
        if (block.section != kSectionNone) blocks_.push_back(block);
        continue;
      }
      for (;;) {
        block.end = in_.Tell();
        line = Require("feature section");
        if (line == kLayerEnd) break;
        if (line == kFeatureEnd) Fail("the block of the layer " + code + " has no LayerEnd line");
      }
      if (block.section != kSectionNone) blocks_.push_back(block);
    }
  }

  // The block's LayerEnd line found in large reads rather than line by line: its end and the
  // reader past it. False (the reader left at the block's start) when a FeatureEnd line or the
  // end of the file comes first, or blank lines run across a read: the lines are then read one
  // by one, which reports the fault.
  bool FindLayerEnd(Block& block) {
    if (scanFd_ < 0) {
      scanFd_ = ::open(source_.c_str(), O_RDONLY | O_CLOEXEC);
      if (scanFd_ < 0) return false;
      scanBuffer_.resize(std::size_t(1) << 20);
    }
    std::int64_t at = block.offset;
    long lines = block.line;
    for (;;) {
      const std::size_t got = ReadAt(scanFd_, scanBuffer_.data(), scanBuffer_.size(), at, source_);
      if (got == 0) return false;
      std::size_t usable = got;
      if (got == scanBuffer_.size()) {  // whole lines only: the rest is read again
        const void* nl = memrchr(scanBuffer_.data(), '\n', got);
        if (nl == nullptr) return false;
        usable = static_cast<std::size_t>(static_cast<const char*>(nl) - scanBuffer_.data()) + 1;
      }
      const std::string_view text(scanBuffer_.data(), usable);
      for (std::size_t pos = text.find("End"); pos != std::string_view::npos;
           pos = text.find("End", pos)) {
        const std::size_t nl = text.rfind('\n', pos);
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = usable;
        const std::string_view line = Trim(text.substr(start, end - start));
        pos = end;
        if (line == kFeatureEnd) return false;
        if (line != kLayerEnd) continue;
        // The records end after the last line before it that is not blank.
        std::size_t recordsEnd = start;
        while (recordsEnd > 0) {
          const std::size_t nl =
              recordsEnd >= 2 ? text.rfind('\n', recordsEnd - 2) : std::string_view::npos;
          const std::size_t from = nl == std::string_view::npos ? 0 : nl + 1;
          if (!Trim(text.substr(from, recordsEnd - 1 - from)).empty()) break;
          recordsEnd = from;
        }
        if (recordsEnd == 0 && at > block.offset) return false;
        block.end = at + static_cast<std::int64_t>(recordsEnd);
        lines += static_cast<long>(std::count(text.begin(), text.begin() + start, '\n'));
        in_.Seek(at + static_cast<std::int64_t>(end < usable ? end + 1 : end), lines + 1);
        return true;
      }
      lines += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
      at += static_cast<std::int64_t>(usable);
      if (got < scanBuffer_.size()) return false;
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
    const Label* label = TryFindLabel(block, ordinal, id);
    if (label == nullptr)
      Fail("the label section has no label point for polygon " + std::to_string(id));
    return *label;
  }
  const Label* TryFindLabel(const Block& block, long ordinal, long id) const {
    const std::vector<Label>& group = groups_[block.labelGroup];
    if (ordinal >= 1 && ordinal <= static_cast<long>(group.size())) {
      const Label& label = group[ordinal - 1];
      if (label.ordinal == ordinal && label.id == id) return &label;
    }
    auto it = labelById_.find(id);
    if (it == labelById_.end()) return nullptr;
    return &groups_[it->second.first][it->second.second];
  }

  // The records of a block, on this thread from the file, or from bytes on a worker.
  struct FileLines {
    Importer& owner;
    std::string_view Require(std::string_view inside) { return owner.Require(inside); }
    [[noreturn]] void Fail(const std::string& what) { owner.Fail(what); }
    std::pair<std::int64_t, long> Tell() const {
      return {owner.in_.Tell(), owner.in_.lineNumber()};
    }
    void Seek(std::pair<std::int64_t, long> at) { owner.in_.Seek(at.first, at.second); }
    // The next line, false at the end of the file.
    bool Next(std::string_view& line) {
      line = owner.in_.ReadLine();
      return !owner.in_.eof();
    }
  };

  void WriteFeature(const Block& block, const Feature& f, const Label* label, VctWriter& out) {
    const LayerEntry& layer = layers_[block.layer];
    switch (block.section) {
      case kSectionPoint:
        out.WriteTypedPoint(layer, f.id, f.type, f.x, f.y, f.x2, f.y2);
        break;
      case kSectionLine:
        if (f.type == 100) {
          out.WriteComposedLine(layer, f.id, f.ids, f.nodes);
        } else {
          out.WriteLine(layer, f.id, f.type, f.xy, f.nodes);
        }
        break;
      case kSectionPolygon:
        out.WritePolygon(layer, f.id, label->x, label->y, f.rings, f.ids);
        break;
      default:
        break;
    }
  }

  void WriteBlock(const Block& block, VctWriter& out) {
    in_.Seek(block.offset, block.line);
    long ordinal = 0;
    const int threads = ConversionThreads();
    if (threads >= 3 && block.end - block.offset >= 2 * static_cast<std::int64_t>(pieceBytes)) {
      const auto [rest, line] = WritePieces(block, out, ordinal, threads);
      in_.Seek(rest, line);
    }
    FileLines lines{*this};
    Feature feature;
    for (;;) {
      std::string_view line = Require("feature section");
      if (line == kLayerEnd) return;
      if (++seen_ % 1024 == 0) AdvanceProgress();
      feature.id = ParseLong(line);
      const Label* label = nullptr;
      if (block.section == kSectionPolygon) label = &FindLabel(block, ++ordinal, feature.id);
      ReadFeature(lines, block.section, topo_, feature);
      WriteFeature(block, feature, label, out);
    }
  }

  // A piece of a block: found from the file alone, from the first record after a blank line
  // at or after its distance, to where such a record starts at or after the next distance.
  struct Piece {
    std::int64_t from = 0;            // its distance
    std::int64_t begin = 0, end = 0;  // the records read: from the first one to the next one
    long lines = 0;                   // line ends between begin and end
    bool last = false;                // ends at the block's LayerEnd line
    std::unique_ptr<char[]> input;
    std::size_t capacity = 0;
    FeatureLog log;
  };

  // Reads the block in pieces on workers and writes them in file order; returns where the
  // records written end (and its line number), from where the rest is read on this thread: the
  // block's LayerEnd line, or the start of a piece that could not be read apart.
  std::pair<std::int64_t, long> WritePieces(const Block& block, VctWriter& out, long& ordinal,
                                            int threads) {
    const int fd = ::open(source_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError("cannot open " + source_ + ": " + std::strerror(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    const std::int64_t step = static_cast<std::int64_t>(pieceBytes);
    auto readPiece = [&](Piece& piece) {
      const bool first = piece.from == block.offset;
      const std::int64_t readFrom = first ? piece.from : piece.from - 1;
      const std::int64_t next = std::min(piece.from + step, block.end);
      std::size_t margin = pieceBytes / 2 + 4096;  // for the record running past the next distance
      for (;;) {
        const std::size_t want = static_cast<std::size_t>(next - readFrom) + margin;
        if (piece.capacity < want) {
          piece.input = std::make_unique_for_overwrite<char[]>(want);
          piece.capacity = want;
        }
        char* data = piece.input.get();
        const std::size_t got = ReadAt(fd, data, want, readFrom, source_);
        const std::size_t blockEnd = static_cast<std::size_t>(block.end - readFrom);
        const std::size_t begin = first ? 0 : FindRecordCut(data, std::min(got, blockEnd), 1);
        const bool whole = got >= blockEnd;  // the bytes reach the block's end
        std::size_t stop = blockEnd;
        if (next < block.end)
          stop = FindRecordCut(data, std::min(got, blockEnd),
                               static_cast<std::size_t>(next - readFrom));
        if (begin == std::string_view::npos && whole) {
          piece.begin = piece.end = block.end;  // no record starts in it
          piece.last = true;
          return true;
        }
        if (stop == std::string_view::npos && whole) stop = blockEnd;
        try {
          if (begin == std::string_view::npos || stop == std::string_view::npos)
            throw MemoryLines::NeedMore{};
          MemoryLines lines(data, got, begin);
          piece.log.Clear();
          piece.last = ReadPiece(lines, block.section, topo_, stop, blockEnd, piece.log);
          piece.begin = readFrom + static_cast<std::int64_t>(begin);
          piece.end = readFrom + static_cast<std::int64_t>(lines.Tell());
          piece.lines = static_cast<long>(std::count(data + begin, data + lines.Tell(), '\n'));
          return true;
        } catch (const MemoryLines::NeedMore&) {
          if (got < want || margin > (std::size_t(64) << 20)) return false;
          margin *= 2;
        }
      }
    };

    // Pieces in flight: one per worker being read, and two waiting their turn. A piece that
    // cannot be read apart is read again on this thread, which reports any fault exactly.
    struct Uneven {};
    const int workerCount = std::min(threads, kMaxPieceWorkers);
    std::int64_t from = block.offset;
    std::int64_t rest = block.offset;
    long restLine = block.line;
    bool ended = false;  // the LayerEnd line reached
    std::vector<const Label*> labels;
    Feature feature;
    // Writes the piece; false when the rest has to be read on this thread.
    auto write = [&](Piece& piece, bool read) {
      if (!read || piece.begin != rest) return false;
      // Every label is found before any feature is written, so that a missing one is reported
      // by the reading on this thread.
      labels.clear();
      if (block.section == kSectionPolygon) {
        long at = ordinal;
        for (FeatureLog::Cursor c; piece.log.Next(c, feature);) {
          const Label* label = TryFindLabel(block, ++at, feature.id);
          if (label == nullptr) return false;
          labels.push_back(label);
        }
      }
      if (block.section == kSectionPoint) {
        piece.log.ForEachPointRun(
            [&](int type, std::span<const long> ids, std::span<const double> values) {
              const long before = seen_;
              seen_ += static_cast<long>(ids.size());
              for (long k = before / 1024; k < seen_ / 1024; ++k) AdvanceProgress();
              out.WritePoints(layers_[block.layer], type, ids, values);
            });
      }
      std::size_t i = 0;
      for (FeatureLog::Cursor c; piece.log.Next(c, feature); ++i) {
        if (++seen_ % 1024 == 0) AdvanceProgress();
        if (block.section == kSectionPolygon) ++ordinal;
        WriteFeature(block, feature, labels.empty() ? nullptr : labels[i], out);
      }
      rest = piece.end;
      restLine += piece.lines;
      ++piecesWritten;
      ended = piece.last;
      return !ended;
    };
    ReadPiecesInOrder<Piece>(
        workerCount, static_cast<std::size_t>(workerCount) + 2,
        [&] {
          return [&](Piece& piece) {
            if (!readPiece(piece)) throw Uneven{};
          };
        },
        [&](Piece& piece) {
          if (from >= block.end) return false;
          piece.from = from;
          from += step;
          return true;
        },
        write);
    return {rest, restLine};
  }

  void WriteHub() {
    VctHeader head = hub_.header();
    head.dataMark = "CNSDTF-VCT";
    head.topo = topo_;
    head.dim = 2;
    VctWriter::Options options;
    options.fullTableLayerLines = true;  // table-only layers keep their table
    // The layer table is complete before the first feature: workers may format from it.
    options.pipelined = true;
    VctWriter out(target_, options);
    try {
      WriteSections(head, out);
    } catch (...) {
      out.ThrowPending();  // a feature formatted before this failure failed first
      throw;
    }
    out.Finish(head);
    if (skippedBlocks_ > 0)
      ShowMessage(MessageKind::Warning,
                  source_ + ": " + std::to_string(skippedBlocks_) +
                      " feature block(s) whose geometry word is not Point, Line or Polygon were "
                      "not converted");
  }

  void WriteSections(const VctHeader& head, VctWriter& out) {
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
    if (ConversionThreads() >= 3 &&
        FileSize(source_) >= 2 * static_cast<std::int64_t>(pieceBytes)) {
      WriteTablesAhead(separator, out);
      return;
    }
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
  }

  // Rows read on a thread of their own, by blocks, while the caller writes the ones before.
  struct RowBlock {
    struct Row {
      std::size_t layer;
      long id;
      std::uint32_t length;
      bool plain;  // its bytes (led by the separator) are what RowValues would write
    };
    std::vector<Row> rows;
    std::string bytes;
    bool end = false;
    std::exception_ptr error;  // met after the rows before it
  };

  // The rows as the loop above writes them; a fault in reading comes after every row before it.
  void WriteTablesAhead(char separator, VctWriter& out) {
    constexpr std::size_t kRowBlockBytes = 256 * 1024, kRowBlocks = 4;
    const std::size_t blockBytes = std::min(kRowBlockBytes, pieceBytes);
    // A table whose rows are out of id order is sorted into a work file on first lookup: here,
    // where the interrupt clean-up runs, not on the reading thread.
    std::string_view unused;
    for (const LayerEntry& layer : hub_.layers()) hub_.FindRow(layer, 0, unused);
    BlockPipe<RowBlock> pipe(kRowBlocks);
    ThreadGroup reader;
    struct Stopped {};
    reader.Start([&] {
      RowBlock* block = pipe.Acquire();
      auto fresh = [&] {
        if (block == nullptr) throw Stopped();
        block->rows.clear();
        block->bytes.clear();
        block->end = false;
        block->error = nullptr;
      };
      try {
        fresh();
        for (std::size_t i = 0; i < hub_.layers().size(); ++i)
          hub_.ForEachRow(hub_.layers()[i], [&](long id, std::string_view values) {
            // As RowValues tells a row it may write as it stands.
            const bool plain = !values.empty() && values.back() != separator &&
                               values.find('"') == std::string_view::npos &&
                               values.find('\r') == std::string_view::npos &&
                               values.find('\n') == std::string_view::npos;
            if (plain) block->bytes += separator;
            block->bytes += values;
            block->rows.push_back(
                {i, id, static_cast<std::uint32_t>(values.size() + (plain ? 1 : 0)), plain});
            if (block->bytes.size() >= blockBytes) {
              pipe.Send(block);
              block = pipe.Acquire();
              fresh();
            }
          });
      } catch (const Stopped&) {
        return;
      } catch (...) {
        block->error = std::current_exception();
      }
      block->end = true;
      pipe.Send(block);
    });
    struct Stop {
      BlockPipe<RowBlock>& pipe;
      ThreadGroup& reader;
      ~Stop() {
        pipe.Stop();
        reader.Join();
      }
    } stop{pipe, reader};
    std::size_t layer = 0;
    bool begun = false;
    for (;;) {
      std::size_t sequence = 0;
      RowBlock* block = pipe.Receive(sequence);
      if (block == nullptr) break;
      std::string_view bytes = block->bytes;
      for (const RowBlock::Row& row : block->rows) {
        if (!begun || row.layer != layer) {
          if (begun) out.EndTable();
          out.BeginTable(layers_[row.layer]);
          layer = row.layer, begun = true;
        }
        std::string_view values = bytes.substr(0, row.length);
        bytes.remove_prefix(row.length);
        if (row.plain) {
          out.WriteRowText(row.id, values);
        } else {
          out.BeginRow(row.id);
          out.RowValues(values, separator);
          out.EndRow();
        }
      }
      if (block->error) std::rethrow_exception(block->error);
      const bool end = block->end;
      pipe.Release(block);
      if (end) break;
    }
    if (begun) out.EndTable();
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
  int scanFd_ = -1;  // FindLayerEnd's reads
  std::vector<char> scanBuffer_;
};

}  // namespace

void SetNredisPieceBytes(std::size_t bytes) {
  pieceBytes = std::max<std::size_t>(bytes, 64);
}

std::size_t NredisPieceBytes() {
  return pieceBytes;
}

std::size_t NredisPiecesWritten() {
  return piecesWritten;
}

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
  piecesWritten = 0;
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
