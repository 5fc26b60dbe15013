// The hub reader: one scan finds the structure, the attribute rows and the sections; the walk
// then parses one record at a time.
#include "vct/VctReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Progress.h"
#include "vct/LineStore.h"
#include "vct/RecordSort.h"

namespace vecconv {

namespace {

constexpr int kMaxFieldWidth = 65535;
constexpr int kMaxFieldDecimals = 255;
// A Char field declared without a width takes the width of its longest value, so that no value
// is lost; a table without rows gets this width.
constexpr int kUnsizedCharWidth = 1;

// The value of a head line: the text after the first colon up to the next one.
std::string_view HeadValue(std::string_view line, bool& present) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    present = false;
    return {};
  }
  std::string_view rest = line.substr(colon + 1);
  auto next = rest.find(':');
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  rest = Trim(rest);
  present = !rest.empty();
  return rest;
}

GeometryKind KindFromWord(std::string_view word) {
  if (StartsWithNoCase(word, "Point", 5)) return kKindPoint;
  if (StartsWithNoCase(word, "Line", 4)) return kKindLine;
  if (StartsWithNoCase(word, "Polygon", 7)) return kKindPolygon;
  if (StartsWithNoCase(word, "Annotation", 10)) return kKindAnnotation;
  return kKindTable;
}

int SectionOf(std::string_view line) {
  if (IsMarker(line, marker::kPointBegin)) return kSectionPoint;
  if (IsMarker(line, marker::kLineBegin)) return kSectionLine;
  if (IsMarker(line, marker::kPolygonBegin)) return kSectionPolygon;
  if (IsMarker(line, marker::kAnnotationBegin)) return kSectionAnnotation;
  return kSectionNone;
}

// Counts come from the file: never reserve much ahead of the data.
std::size_t ReserveFor(long count) {
  return static_cast<std::size_t>(std::clamp(count, 0L, 1L << 16));
}

}  // namespace

FieldDef ParseFieldLine(std::string_view line) {
  AttributeValues tok(line, ',');
  FieldDef f;
  f.name = std::string(Trim(tok.Next()));
  std::string_view typeWord = Trim(tok.Next());
  char letter = typeWord.empty() ? ' ' : typeWord[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  std::string_view third, fourth;
  bool hasThird = tok.Next(third) && !Trim(third).empty();
  bool hasFourth = tok.Next(fourth);
  switch (letter) {
    case 'C':
      f.type = 'C';
      f.width = hasThird ? ParseInt(third) : kUnsizedCharWidth;
      f.widthGiven = hasThird;
      break;
    case 'D':
      f.type = 'D';
      f.width = 0;
      break;
    case 'F':
      f.type = 'F';
      if (hasThird) {
        f.width = ParseInt(third);
        f.decimals = hasFourth ? ParseInt(fourth) : 0;
      } else {
        f.width = 18;
        f.decimals = 6;
        f.widthGiven = false;
      }
      break;
    case 'I':
      f.type = 'I';
      f.width = hasThird ? ParseInt(third) : 10;
      f.widthGiven = hasThird;
      break;
    case 'B':
      f.type = 'B';
      f.width = 0;
      break;
    case 'V':
      f.type = 'V';
      f.width = 255;
      break;
    default:
      f.type = 'C';
      f.width = 10;
      break;
  }
  if (f.width < 0) f.width = 0;
  if (f.decimals < 0) f.decimals = 0;
  f.outputWidth = f.width;
  f.outputDecimals = f.decimals;
  return f;
}

void VctRecord::ClearGeometry() {
  pointType = 0;
  x = y = z = x2 = y2 = z2 = 0;
  lineType = 0;
  coords.clear();
  fromNode = toNode = leftPolygon = rightPolygon = 0;
  arcIds.clear();
  rings.clear();
  // Only annotations fill the block; clearing it for every feature costs more than the rest.
  if (!annotation.text.empty() || !annotation.fontName.empty() || !annotation.anchors.empty() ||
      annotation.color != 0 || annotation.charHeight != 0 || annotation.charWidth != 0)
    annotation.Clear();
}

VctReader::VctReader(std::string path, RowIndexOptions rowOptions)
    : path_(std::move(path)), rowOptions_(rowOptions) {
  rowOptions_.stride = std::max<std::size_t>(rowOptions_.stride, 1);
  rowOptions_.runRows = std::max<std::size_t>(rowOptions_.runRows, 1);
}

VctReader::~VctReader() = default;

bool VctReader::has(Part part) const {
  switch (part) {
    case Part::kFeatureCodes:
      return hasFeatureCodes_;
    case Part::kTableStructure:
      return hasTableStructure_;
    case Part::kAttributes:
      return hasAttributes_;
  }
  return false;
}

std::string_view VctReader::BeginMarker(Part part) {
  switch (part) {
    case Part::kFeatureCodes:
      return marker::kFeatureCodeBegin;
    case Part::kTableStructure:
      return marker::kTableStructureBegin;
    case Part::kAttributes:
      return marker::kAttributeBegin;
  }
  return {};
}

void VctReader::WatchLines(std::vector<std::string> words) {
  watchWords_ = std::move(words);
  watched_.assign(watchWords_.size(), VctPosition{-1, 0, kSectionNone});
}

bool VctReader::Open(const RecordObserver& observer) {
  return OpenFile(observer, nullptr);
}

bool VctReader::OpenWithRuns(std::vector<VctFeatureRun>& runs) {
  runs.clear();
  return OpenFile({}, &runs);
}

bool VctReader::OpenFile(const RecordObserver& observer, std::vector<VctFeatureRun>* runs) {
  in_.Open(path_);  // throws FileError naming the file
  std::string_view first = in_.ReadLine();
  if (in_.eof() || !OpensHead(first)) return false;
  ReadHead();
  if (in_.eof() || head_.dataMark.compare(0, dataMark_.size(), dataMark_) != 0) return false;
  if (head_.dim != 3) head_.dim = 2;  // only 2 and 3 values per coordinate line exist

  // Feature codes, then table structures; a section that is missing leaves its line to what
  // follows.
  walkStart_ = {in_.Tell(), in_.lineNumber(), kSectionNone};
  std::string_view line = in_.ReadLine();
  if (!in_.eof() && IsMarker(line, marker::kFeatureCodeBegin)) {
    hasFeatureCodes_ = true;
    ReadFeatureCodes();
    walkStart_ = {in_.Tell(), in_.lineNumber(), kSectionNone};
    line = in_.ReadLine();
  }
  if (!in_.eof() && IsMarker(line, marker::kTableStructureBegin)) {
    hasTableStructure_ = true;
    ReadTableStructure();
    walkStart_ = {in_.Tell(), in_.lineNumber(), kSectionNone};
  }
  for (LayerEntry& layer : layers_) layer.selected = 1;
  // The line read in place of a missing section may open a feature section the scan must see.
  Seek(walkStart_);
  // A hub this process has just written need not be scanned (unless widths must be measured).
  std::shared_ptr<const HubLayout> known;
  if (!observer && watchWords_.empty() && !HasUnsizedChar()) known = RecallHubLayout(path_);
  if (known && known->stride == rowOptions_.stride && (runs == nullptr || known->runsKnown)) {
    AdoptLayout(*known);
    hasAttributes_ = true;  // its writer always writes the section
    if (runs != nullptr) {
      runs->reserve(known->runs.size());
      for (const HubFeatureRun& run : known->runs) {
        if (run.layer >= static_cast<int>(layers_.size()))
          throw FormatError(path_, 0,
                            "the writer's record of this hub names a layer it does not list");
        runs->push_back({{run.offset, run.line, run.section},
                         run.layer,
                         run.count,
                         run.unknownLineTypes,
                         run.maxId});
        if (run.layer < 0) unknownCodes_ += run.count;
      }
    }
  } else if (runs != nullptr) {
    std::vector<HubFeatureRun> found;
    long seen = 0;
    if (!ScanInParallel(&found))
      Scan([&](const VctRecord& record, const VctPosition& position) {
        if (++seen % 1024 == 0) AdvanceProgress();
        HubFeatureRun start;
        start.offset = position.offset;
        start.line = position.line;
        start.section = record.section;
        start.layer = record.layer;
        AddToRuns(found, start, 1,
                  record.section == kSectionLine && !IsHubLineType(record.lineType) ? 1 : 0,
                  record.id);
      });
    runs->reserve(found.size());
    for (const HubFeatureRun& run : found)
      runs->push_back({{run.offset, run.line, run.section},
                       run.layer,
                       run.count,
                       run.unknownLineTypes,
                       run.maxId});
  } else if (observer || !ScanInParallel(nullptr)) {
    Scan(observer);
  }
  section_ = kSectionNone;
  for (LayerEntry& layer : layers_)
    layer.layout = RecordLayout::For(layer.fields, RecordSide::Exporter);
  rowsByLayer_.assign(layers_.size(), nullptr);
  rowsLooked_.assign(layers_.size(), false);
  Seek(walkStart_);
  return true;
}

void VctReader::ReadHead() {
  for (;;) {
    std::string_view line = in_.ReadLine();
    if (in_.eof() || IsMarker(line, marker::kHeadEnd)) return;
    bool present = false;
    std::string_view value = HeadValue(line, present);
    auto is = [&](std::string_view key, std::size_t n) { return StartsWithNoCase(line, key, n); };
    if (is("DataMark", 8)) {
      head_.dataMark = std::string(value);
    } else if (is("VerSion", 7)) {
      head_.version = present ? ParseDouble(value) : 1.0;
    } else if (is("Unit", 4)) {
      head_.unit = present ? value[0] : ' ';
    } else if (is("Dim", 3)) {
      if (present) head_.dim = ParseInt(value);
    } else if (is("Topo", 4)) {
      if (present) head_.topo = ParseInt(value);
      topoGiven_ = topoGiven_ || present;
    } else if (is("MinX", 4)) {
      if (present) head_.minX = ParseDouble(value);
    } else if (is("MinY", 4)) {
      if (present) head_.minY = ParseDouble(value);
    } else if (is("MinZ", 4)) {
      if (present) head_.minZ = ParseDouble(value);
    } else if (is("MaxX", 4)) {
      if (present) head_.maxX = ParseDouble(value);
    } else if (is("MaxY", 4)) {
      if (present) head_.maxY = ParseDouble(value);
    } else if (is("MaxZ", 4)) {
      if (present) head_.maxZ = ParseDouble(value);
    } else if (is("ScaleM", 6)) {
      head_.scaleM = present ? ParseInt(value) : 1;
    } else if (is("Projection", 8)) {
      head_.projection = present ? std::string(value) : " ";
    } else if (is("Spheroid", 8)) {
      head_.spheroid = present ? std::string(value) : " ";
    } else if (is("Parameters", 8)) {
      head_.parameters = present ? std::string(value) : " ";
    } else if (is("Date", 4)) {
      head_.date = present ? std::string(value) : "0000";
    } else if (is("Separator", 9)) {
      head_.separator = present ? value[0] : ',';
    }
  }
}

void VctReader::ReadFeatureCodes() {
  for (;;) {
    std::string_view line = in_.ReadLine();
    if (in_.eof() || IsMarker(line, marker::kFeatureCodeEnd)) return;
    AttributeValues tok(line, ',');
    LayerEntry layer;
    layer.code = std::string(tok.Next());
    layer.name = std::string(tok.Next());
    layer.kind = KindFromWord(Trim(tok.Next()));
    tok.Next();
    layer.tableName = std::string(Trim(tok.Next()));
    layer.topology = ParseInt(tok.Next());
    layerByCode_.emplace(gbk::FoldCase(layer.code), static_cast<int>(layers_.size()));
    layerByExactCode_.emplace(layer.code, static_cast<int>(layers_.size()));
    layers_.push_back(std::move(layer));
  }
}

void VctReader::ReadTableStructure() {
  // A table's layers found by its folded name, not by a walk of every layer for every table.
  std::unordered_map<std::string, std::vector<std::size_t>> layersByTable;
  for (std::size_t i = 0; i < layers_.size(); ++i)
    layersByTable[gbk::FoldCase(layers_[i].tableName)].push_back(i);
  for (;;) {
    std::string_view header = in_.ReadLine();
    if (in_.eof() || IsMarker(header, marker::kTableStructureEnd)) return;
    AttributeValues tok(header, ',');
    std::string table(Trim(tok.Next()));
    long count = ParseLong(tok.Next());
    // Every layer of that table takes the fields (names compared without regard to case).
    std::vector<LayerEntry*> owners;
    if (auto it = layersByTable.find(gbk::FoldCase(table)); it != layersByTable.end())
      for (std::size_t index : it->second) owners.push_back(&layers_[index]);
    std::vector<FieldDef> fields;
    for (long i = 0; i < count; ++i) {
      std::string_view fieldLine = in_.ReadLine();
      if (in_.eof()) return;
      if (IsMarker(fieldLine, marker::kTableStructureEnd)) {
        throw FormatError(path_, in_.lineNumber(),
                          "the table " + table + " declares " + std::to_string(count) +
                              " fields but lists " + std::to_string(i));
      }
      if (owners.empty()) continue;
      FieldDef field = ParseFieldLine(fieldLine);
      // No format we write holds more (dBASE: 65535 characters, one byte of decimals), and a
      // record of a billion bytes or a number with a billion decimals never finishes.
      if (field.width > kMaxFieldWidth || field.decimals > kMaxFieldDecimals) {
        throw FormatError(
            path_, in_.lineNumber(),
            "the field " + field.name + " has the width " + std::to_string(field.width) + " and " +
                std::to_string(field.decimals) + " decimals (at most " +
                std::to_string(kMaxFieldWidth) + " and " + std::to_string(kMaxFieldDecimals) + ")");
      }
      fields.push_back(std::move(field));
    }
    for (LayerEntry* l : owners)
      if (l->fields.empty()) l->fields = fields;
  }
}

// One pass over the rest of the file by its markers: where the line sections start (for the
// line store) and where each attribute row stands.
void VctReader::Scan(const RecordObserver& observer) {
  for (;;) {
    std::string_view line = in_.ReadLine();
    if (in_.eof()) break;
    // Every marker begins with a letter: a line of numbers (most of what lies between the
    // sections in NREDIS) is compared only with the watched lines.
    const char first = line[0];
    const bool number =
        (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
    int section = number ? kSectionNone : SectionOf(line);
    if (section != kSectionNone && observer) {
      if (section == kSectionLine) lineSections_.push_back({in_.Tell(), in_.lineNumber()});
      section_ = section;
      endMarker_ = SectionEndMarker(section);
      VctRecord record;
      for (;;) {
        VctPosition position = Tell();
        if (!NextInSection(record, false)) break;
        observer(record, position);
      }
    } else if (section != kSectionNone) {
      if (section == kSectionLine) lineSections_.push_back({in_.Tell(), in_.lineNumber()});
      std::string_view end = SectionEndMarker(section);
      // Texts that would read as a marker are quoted by the writer, so the end marker can only
      // be the section's end.
      for (;;) {
        std::string_view inner = in_.ReadLine();
        if (in_.eof() || IsMarker(inner, end)) break;
      }
      if (in_.eof()) break;
    } else if (!number && IsMarker(line, marker::kAttributeBegin)) {
      hasAttributes_ = true;
      ScanAttributes();
    } else {
      for (std::size_t i = 0; i < watchWords_.size(); ++i)
        if (watched_[i].offset < 0 && line == watchWords_[i])
          watched_[i] = {in_.Tell(), in_.lineNumber(), kSectionNone};
    }
  }
}

bool VctReader::HasUnsizedChar() const {
  for (const LayerEntry& layer : layers_)
    for (const FieldDef& field : layer.fields)
      if (field.type == 'C' && !field.widthGiven) return true;
  return false;
}

void VctReader::AdoptLayout(const HubLayout& layout) {
  for (const HubSectionStart& start : layout.lineSections)
    lineSections_.push_back({start.offset, start.line});
  for (const auto& [name, table] : layout.tables) {
    RowTable& t = rows_[name];
    t.blocks = table.blocks;
    t.count = table.count;
    t.ordered = table.ordered;
    t.lastId = table.lastId;
    t.marks = table.marks;
  }
}

void VctReader::ScanAttributes() {
  const char sep = head_.separator;
  const std::size_t stride = rowOptions_.stride;
  RowTable* block = nullptr;
  // Char fields without a width take the width of their longest value.
  std::vector<LayerEntry*> measured;
  std::vector<std::size_t> unsized;
  std::unordered_map<std::string, std::vector<std::size_t>> layersByTable;  // exact names
  for (std::size_t i = 0; i < layers_.size(); ++i) layersByTable[layers_[i].tableName].push_back(i);
  for (;;) {
    std::int64_t start = in_.Tell();
    std::string_view raw = in_.ReadTextLine();
    if (in_.eof()) return;
    std::string_view line = Trim(raw);
    if (line.empty()) continue;
    if (IsMarker(line, marker::kAttributeEnd)) return;
    if (block == nullptr) {
      std::string name(ReadHubText(line, scratch_));
      block = &rows_[name];
      // A table in several blocks is found through the sorted index.
      block->blocks.push_back(in_.Tell());
      if (block->blocks.size() > 1) block->ordered = false;
      measured.clear();
      unsized.clear();
      auto owners = layersByTable.find(name);
      if (owners == layersByTable.end()) continue;
      for (std::size_t index : owners->second) {
        LayerEntry& l = layers_[index];
        for (std::size_t f = 0; f < l.fields.size(); ++f)
          if (l.fields[f].type == 'C' && !l.fields[f].widthGiven) {
            measured.push_back(&l);
            break;
          }
      }
      if (!measured.empty()) {
        for (std::size_t f = 0; f < measured[0]->fields.size(); ++f)
          if (measured[0]->fields[f].type == 'C' && !measured[0]->fields[f].widthGiven)
            unsized.push_back(f);
      }
      continue;
    }
    if (IsMarker(line, marker::kTableEnd)) {
      block = nullptr;
      continue;
    }
    std::size_t cut = line.find(sep);
    std::string_view values =
        cut == std::string_view::npos ? std::string_view() : line.substr(cut + 1);
    long id = ParseLong(line.substr(0, cut));
    RowTable& table = *block;
    if (table.ordered && table.count > 0 && id < table.lastId) {
      table.ordered = false;
      table.marks = {};
    }
    if (table.ordered && static_cast<std::size_t>(table.count) % stride == 0)
      table.marks.push_back({id, start, table.count});
    table.lastId = id;
    ++table.count;
    if (!unsized.empty()) {
      const std::vector<FieldDef>& fields = measured[0]->fields;
      AttributeValues tok(values, sep);
      std::size_t next = 0;
      std::string_view value;
      for (std::size_t f = 0; f < fields.size() && next < unsized.size(); ++f) {
        char t = fields[f].type;
        if (t != 'C' && t != 'D' && t != 'F' && t != 'I' && t != 'B') continue;
        if (!tok.Next(value)) break;
        if (f != unsized[next]) continue;
        ++next;
        int length = static_cast<int>(std::min<std::size_t>(value.size(), kMaxFieldWidth));
        for (LayerEntry* l : measured)
          if (length > l->fields[f].width) l->fields[f].width = l->fields[f].outputWidth = length;
      }
    }
  }
}

int VctReader::FindLayer(std::string_view code) const {
  // Codes that differ only in case name distinct layers when both are listed; otherwise a
  // code finds its layer without regard to case.
  if (layerByExactCode_.size() != layerByCode_.size()) {
    auto exact = layerByExactCode_.find(std::string(code));
    if (exact != layerByExactCode_.end()) return exact->second;
  }
  auto it = layerByCode_.find(gbk::FoldCase(code));
  return it == layerByCode_.end() ? -1 : it->second;
}

VctPosition VctReader::Tell() const {
  return {in_.Tell(), in_.lineNumber(), section_};
}

void VctReader::Seek(const VctPosition& position) {
  in_.Seek(position.offset, position.line);
  section_ = position.section;
  endMarker_ = SectionEndMarker(section_);
}

namespace {

// The lines of a cut block's bytes, numbered as in the file, read as TextReader reads them.
class BlockLines {
 public:
  BlockLines(std::string_view text, long firstLine) : text_(text), line_(firstLine) {}
  std::string_view ReadLine() {
    std::string_view line;
    while (Raw(line)) {
      std::string_view trimmed = Trim(line);
      if (!trimmed.empty()) return trimmed;
    }
    eof_ = true;
    return {};
  }
  std::string_view ReadTextLine() {
    std::string_view line;
    if (!Raw(line)) {
      eof_ = true;
      return {};
    }
    return line;
  }
  bool eof() const { return eof_; }
  long lineNumber() const { return line_; }

 private:
  bool Raw(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) nl = text_.size();
    line = text_.substr(pos_, nl - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = nl + 1;
    ++line_;
    return true;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
  long line_;
  bool eof_ = false;
};

}  // namespace

std::string_view VctReader::RequireLine(long id) {
  return RequireLine(in_, id);
}

template <class Lines>
std::string_view VctReader::RequireLine(Lines& in, long id) const {
  std::string_view line = in.ReadLine();
  if (in.eof())
    throw FormatError(path_, in.lineNumber(),
                      "the file ends inside the record of feature " + std::to_string(id));
  return line;
}

bool VctReader::Next(VctRecord& record, bool geometry) {
  for (;;) {
    if (section_ == kSectionNone && !EnterSection()) return false;
    if (NextInSection(record, geometry)) return true;
  }
}

// From between sections to the next feature section; false at the end of the file.
bool VctReader::EnterSection() {
  while (section_ == kSectionNone) {
    std::string_view line = in_.ReadLine();
    if (in_.eof()) return false;
    section_ = SectionOf(line);
    endMarker_ = SectionEndMarker(section_);
    if (section_ == kSectionNone && IsMarker(line, marker::kAttributeBegin)) {
      // Rows are read through the index; pass over them here.
      for (;;) {
        std::string_view row = in_.ReadLine();
        if (in_.eof()) return false;
        if (IsMarker(row, marker::kAttributeEnd)) break;
      }
    }
  }
  return true;
}

// The record's id line and its code line; false at the section's end marker.
bool VctReader::BeginRecord(VctRecord& record, std::string_view& codeLine) {
  std::string_view line = in_.ReadLine();
  if (in_.eof()) {
    // A section without its end marker is a file cut short: what was read is not all of it.
    throw FormatError(
        path_, in_.lineNumber(),
        "the file ends inside a feature section (no " + std::string(endMarker_) + " line)");
  }
  if (IsMarker(line, endMarker_)) {
    section_ = kSectionNone;
    return false;
  }
  record.section = section_;
  record.id = ParseLong(line);
  // The code line is taken as it stands: an empty code is an empty line.
  codeLine = in_.ReadTextLine();
  if (in_.eof()) RequireLine(record.id);
  return true;
}

bool VctReader::NextInSection(VctRecord& record, bool geometry) {
  std::string_view codeLine;
  if (!BeginRecord(record, codeLine)) return false;
  std::string_view code = ReadHubText(codeLine, scratch_);
  if (code != lastCode_ || lastLayer_ == -2) {
    lastCode_.assign(code);
    lastLayer_ = FindLayer(code);
  }
  record.code = lastCode_;
  record.layer = lastLayer_;
  if (record.layer < 0) ++unknownCodes_;
  record.ClearGeometry();
  ParseRecord(in_, scratch_, record, geometry);
  return true;
}

// NextInSection reading only what shows where the record ends.
bool VctReader::SkipRecord(VctRecord& record) {
  std::string_view codeLine;
  if (!BeginRecord(record, codeLine)) return false;
  if (record.section == kSectionAnnotation) record.ClearGeometry();  // the anchors
  ParseRecord<true>(in_, scratch_, record, false);
  return true;
}

bool VctReader::CutRecords(RecordBlock& block, std::size_t maxRecords, std::size_t maxBytes) {
  block.records = 0;
  VctRecord record;
  for (;;) {
    if (!EnterSection()) return false;
    block.section = section_;
    block.start = block.end = in_.Tell();
    block.firstLine = in_.lineNumber();
    const std::int64_t most = static_cast<std::int64_t>(maxBytes);
    while (block.records < maxRecords && (block.records == 0 || block.end - block.start < most)) {
      if (!SkipRecord(record)) break;
      ++block.records;
      block.end = in_.Tell();
    }
    if (block.records > 0) return true;
  }
}

void VctReader::ParseRecords(const RecordBlock& block, std::string_view bytes,
                             std::vector<VctRecord>& records, std::size_t& count, bool geometry,
                             ParseState& state) const {
  BlockLines in(bytes, block.firstLine);
  count = 0;
  for (std::size_t i = 0; i < block.records; ++i) {
    if (records.size() == count) records.emplace_back();
    VctRecord& r = records[count];
    r.section = block.section;
    r.id = ParseLong(in.ReadLine());
    std::string_view code = ReadHubText(in.ReadTextLine(), state.scratch);
    if (code != state.lastCode || state.lastLayer == -2) {
      state.lastCode.assign(code);
      state.lastLayer = FindLayer(code);
    }
    r.code = state.lastCode;
    r.layer = state.lastLayer;
    r.ClearGeometry();
    ParseRecord(in, state.scratch, r, geometry);
    ++count;
  }
}

template <bool cut, class Lines>
void VctReader::ParseRecord(Lines& in, std::string& scratch, VctRecord& r, bool geometry) const {
  const int dim = head_.dim;
  const long id = r.id;
  auto coordinate = [&](double* out, int count) {
    if constexpr (cut) {
      // Only passed over: nearly every line begins with a digit or a sign, no trim needed.
      for (;;) {
        std::string_view line = in.ReadTextLine();
        if (in.eof()) RequireLine(in, id);
        if (!line.empty() && static_cast<unsigned char>(line[0]) > ' ') return;
        if (!Trim(line).empty()) return;
      }
    }
    std::string_view line = RequireLine(in, id);
    if (!geometry) return;
    // As written, "x,y": plain decimals parsed in place; any other line is split and parsed as
    // ParseDouble reads each value, which gives the same for these.
    if (!ParsePlainDecimals(line, ',', out, count)) {
      SplitToken tok(line, ',');
      for (int i = 0; i < count; ++i) out[i] = ParseDouble(tok.Next());
    }
    for (int i = 0; i < count; ++i) {
      if (!std::isfinite(out[i]))
        throw FormatError(
            path_, in.lineNumber(),
            "feature " + std::to_string(id) + ": a coordinate is not a finite number");
    }
  };
  auto readIds = [&](long count) {
    if (geometry) r.arcIds.reserve(ReserveFor(count));
    // Eight to a line as written, but any number per line is read the same way.
    long read = 0;
    while (read < count) {
      SplitToken tok(RequireLine(in, id), ',');
      std::string_view value;
      while (read < count && tok.Next(value)) {
        if (Trim(value).empty()) continue;
        if (geometry) r.arcIds.push_back(ParseLong(value));
        ++read;
      }
    }
  };
  if constexpr (cut)
    RequireLine(in, id);
  else
    r.layerName.assign(ReadHubText(RequireLine(in, id), scratch));
  switch (r.section) {
    case kSectionPoint: {
      r.pointType = ParseInt(RequireLine(in, id));
      double v[3] = {0, 0, 0};
      coordinate(v, dim);
      r.x = v[0], r.y = v[1], r.z = v[2];
      if (r.pointType == 3) {
        coordinate(v, dim);
        r.x2 = v[0], r.y2 = v[1], r.z2 = v[2];
      }
      break;
    }
    case kSectionLine: {
      r.lineType = ParseInt(RequireLine(in, id));
      long count = ParseLong(RequireLine(in, id));
      if (r.lineType == 100) {
        readIds(count);
      } else {
        if (geometry) r.coords.reserve(ReserveFor(count) * dim);
        double v[3] = {0, 0, 0};
        for (long i = 0; i < count; ++i) {
          coordinate(v, dim);
          if (geometry)
            for (int k = 0; k < dim; ++k) r.coords.push_back(v[k]);
        }
      }
      if (head_.topo == 2) {
        r.fromNode = ParseLong(RequireLine(in, id));
        r.toNode = ParseLong(RequireLine(in, id));
        r.leftPolygon = ParseLong(RequireLine(in, id));
        r.rightPolygon = ParseLong(RequireLine(in, id));
      }
      break;
    }
    case kSectionPolygon: {
      double v[3] = {0, 0, 0};
      coordinate(v, 2);
      r.x = v[0], r.y = v[1];
      if (head_.topo != 0) {
        readIds(ParseLong(RequireLine(in, id)));
      } else {
        for (;;) {
          long n = ParseLong(RequireLine(in, id));
          if (n <= 0) break;
          std::vector<double> ring;
          if (geometry) ring.reserve(ReserveFor(n) * dim);
          for (long i = 0; i < n; ++i) {
            coordinate(v, dim);
            if (geometry)
              for (int k = 0; k < dim; ++k) ring.push_back(v[k]);
          }
          if (geometry) r.rings.push_back(std::move(ring));
        }
      }
      break;
    }
    case kSectionAnnotation: {
      Annotation& a = r.annotation;
      a.fontName = std::string(gbk::Cut(ReadHubText(RequireLine(in, id), scratch), 15));
      a.color = static_cast<std::int32_t>(ParseLong(RequireLine(in, id)));
      {
        SplitToken tok(RequireLine(in, id), ',');
        a.fontWeight = ParseInt(tok.Next());
        a.fontStyle = ParseInt(tok.Next());
        std::string_view flag = Trim(tok.Next());
        a.fontFlag = flag.empty() ? 0 : flag[0];
      }
      {
        SplitToken tok(RequireLine(in, id), ',');
        a.charWidth = ParseDouble(tok.Next());
        a.charHeight = ParseDouble(tok.Next());
      }
      a.charSpacing = ParseDouble(RequireLine(in, id));
      // The text line is taken as it stands: an empty text is an empty line.
      std::string_view text = in.ReadTextLine();
      if (in.eof()) RequireLine(in, id);
      a.text = std::string(ReadHubText(text, scratch));
      long count = ParseLong(RequireLine(in, id));
      for (long i = 0; i < count; ++i) {
        SplitToken tok(RequireLine(in, id), ',');
        for (int k = 0; k < 3; ++k) a.anchors.push_back(ParseDouble(tok.Next()));
      }
      break;
    }
    default:
      break;
  }
}

// The scan on several threads cuts records the way the walk's cutter does.
template void VctReader::ParseRecord<true, VctLineReader>(VctLineReader&, std::string&, VctRecord&,
                                                          bool) const;

VctReader::RowTable* VctReader::RowsOf(const LayerEntry& layer) {
  std::size_t index = static_cast<std::size_t>(&layer - layers_.data());
  bool ours = index < layers_.size();
  if (ours && rowsLooked_[index]) return rowsByLayer_[index];
  auto it = rows_.find(layer.tableName);
  RowTable* rows = it == rows_.end() || it->second.count == 0 ? nullptr : &it->second;
  if (ours) {
    rowsLooked_[index] = true;
    rowsByLayer_[index] = rows;
  }
  if (rows != nullptr && !rowFile_.IsOpen() && !rowFile_.Open(path_))
    throw FileError(path_ + ": cannot open the file");
  return rows;
}

// The physical line at `offset` without its line end, and where the next one starts; false at
// the end of the file.
bool VctReader::RowLineAt(BinaryInput& file, std::int64_t offset, std::string_view& line,
                          std::int64_t& next) const {
  const std::int64_t size = file.size();
  if (offset >= size) return false;
  const std::size_t left = static_cast<std::size_t>(size - offset);
  for (std::size_t want = 4096;; want *= 2) {
    std::size_t count = std::min(want, left);
    const char* bytes = reinterpret_cast<const char*>(file.View(offset, count));
    if (bytes == nullptr) throw FormatError(path_, 0, "the file changed while it was read");
    const void* nl = std::memchr(bytes, '\n', count);
    if (nl == nullptr && count < left) continue;
    std::size_t length = nl == nullptr ? count : static_cast<const char*>(nl) - bytes;
    next = offset + static_cast<std::int64_t>(length) + (nl == nullptr ? 0 : 1);
    if (length > 0 && bytes[length - 1] == '\r') --length;
    line = std::string_view(bytes, length);
    return true;
  }
}

// The row at or after `offset` (blank lines passed over, `offset` moved to the row's line),
// read as the scan reads it; false at the end of its block. `valuesOffset` is where the values
// stand in the file.
bool VctReader::RowAt(BinaryInput& file, std::int64_t& offset, std::int64_t& next, long& id,
                      std::string_view& values, std::int64_t& valuesOffset) const {
  std::string_view raw;
  for (;;) {
    if (!RowLineAt(file, offset, raw, next)) return false;
    std::string_view line = Trim(raw);
    if (line.empty()) {
      offset = next;
      continue;
    }
    // Rows begin with their id; only a line beginning with a letter can be an end marker.
    const char first = static_cast<char>(line[0] | 0x20);
    if ((first == 'a' || first == 't') &&
        (IsMarker(line, marker::kAttributeEnd) || IsMarker(line, marker::kTableEnd)))
      return false;
    std::size_t cut = line.find(head_.separator);
    id = ParseLong(line.substr(0, cut));
    values = cut == std::string_view::npos ? line.substr(line.size()) : line.substr(cut + 1);
    valuesOffset = offset + (values.data() - raw.data());
    return true;
  }
}

// Rows in id order: from the row last found when the id is not below it and not beyond the next
// kept row, otherwise from the last kept row below the id. Every row passed has a smaller id,
// so the row found is the first of its id.
bool VctReader::FindOrderedRow(RowTable& t, long id, std::string_view& values) {
  const std::size_t stride = rowOptions_.stride;
  bool fromCursor = t.cursor.offset >= 0 && (t.cursorAtEnd ? id > t.lastId : id >= t.cursor.id);
  if (fromCursor && t.cursorAtEnd) return false;
  if (fromCursor) {
    std::size_t nextMark = static_cast<std::size_t>(t.cursor.index) / stride + 1;
    if (nextMark < t.marks.size() && t.marks[nextMark].id < id) fromCursor = false;
  }
  RowMark at = t.cursor;
  if (fromCursor && id > t.cursor.id) {
    // The cursor's row is below the id: start after it.
    at.offset = t.cursorNext;
    ++at.index;
  } else if (!fromCursor) {
    auto it = std::lower_bound(t.marks.begin(), t.marks.end(), id,
                               [](const RowMark& m, long v) { return m.id < v; });
    at = it == t.marks.begin() ? *it : *std::prev(it);
  }
  std::int64_t offset = at.offset, next = 0, valuesOffset = 0;
  long index = at.index;
  long rowId = 0;
  for (;;) {
    if (!RowAt(offset, next, rowId, values, valuesOffset)) {
      t.cursor = {t.lastId, offset, index};
      t.cursorAtEnd = true;
      return false;
    }
    if (rowId >= id) {
      t.cursor = {rowId, offset, index};
      t.cursorNext = next;
      t.cursorAtEnd = false;
      return rowId == id;
    }
    offset = next;
    ++index;
  }
}

namespace {

// An entry of the sorted row index: id, offset and length of the values.
constexpr std::size_t kSortedEntry = 20;

void StoreEntry(unsigned char* p, long id, std::int64_t offset, std::uint32_t length) {
  StoreU64Le(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(id)));
  StoreU64Le(p + 8, static_cast<std::uint64_t>(offset));
  StoreU32Le(p + 16, length);
}

long EntryId(const unsigned char* p) {
  return static_cast<long>(static_cast<std::int64_t>(LoadU64Le(p)));
}

}  // namespace

BinaryInput& VctReader::SortedFile(RowTable& table) {
  if (sortedOpen_ != &table) {
    sortedIn_.Close();
    sortedOpen_ = nullptr;
    if (!sortedIn_.Open(table.sortedPath))
      throw FileError(table.sortedPath + ": cannot open the work file");
    sortedOpen_ = &table;
  }
  return sortedIn_;
}

// Rows out of id order: their entries in file order go to a work file, sorted by id there in
// bounded memory (rows of one id keep their file order).
void VctReader::SortRows(RowTable& t) {
  if (!rowWork_) rowWork_ = std::make_unique<TempDirectory>();
  const std::string base = rowWork_->File("rows" + std::to_string(sortedTables_++));
  {
    OutputFile out(base + ".rows");
    unsigned char entry[kSortedEntry];
    for (std::int64_t block : t.blocks) {
      std::int64_t offset = block, next = 0, valuesOffset = 0;
      long id = 0;
      std::string_view values;
      while (RowAt(offset, next, id, values, valuesOffset)) {
        StoreEntry(entry, id, valuesOffset, static_cast<std::uint32_t>(values.size()));
        out.Write(entry, kSortedEntry);
        offset = next;
      }
    }
    out.Close();
  }
  t.sortedPath = base + ".idx";
  t.sortedCount = 0;
  SortRecordFileByKey(base + ".rows", t.sortedPath, kSortedEntry, rowOptions_.runRows,
                      [&](std::int64_t index, const unsigned char* entry) {
                        if (static_cast<std::size_t>(index) % rowOptions_.stride == 0)
                          t.sortedMarks.push_back(EntryId(entry));
                        t.sortedCount = index + 1;
                      });
  std::remove((base + ".rows").c_str());
}

// The first entry of the id lies after the last kept entry below it and no further than the
// next kept one: one read of a stride of entries.
bool VctReader::FindSortedRow(RowTable& t, long id, std::string_view& values) {
  if (t.sortedPath.empty()) SortRows(t);
  if (t.sortedCount == 0) return false;
  const std::size_t stride = rowOptions_.stride;
  auto it = std::lower_bound(t.sortedMarks.begin(), t.sortedMarks.end(), id);
  std::size_t k = it == t.sortedMarks.begin() ? 0 : (it - t.sortedMarks.begin()) - 1;
  std::int64_t first = static_cast<std::int64_t>(k * stride);
  std::int64_t last = std::min<std::int64_t>(t.sortedCount, first + std::int64_t(stride) + 1);
  std::size_t n = static_cast<std::size_t>(last - first);
  sortedChunk_.resize(n * kSortedEntry);
  SortedFile(t).Read(first * std::int64_t(kSortedEntry), sortedChunk_.size(), sortedChunk_.data());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* entry = sortedChunk_.data() + i * kSortedEntry;
    long entryId = EntryId(entry);
    if (entryId < id) continue;
    if (entryId > id) return false;
    values = RowValues(
        {entryId, LoadU32Le(entry + 16), static_cast<std::int64_t>(LoadU64Le(entry + 8))});
    return true;
  }
  return false;
}

std::string_view VctReader::RowValues(const RowRef& row) {
  const unsigned char* bytes = rowFile_.View(row.offset, row.length);
  if (bytes == nullptr) throw FormatError(path_, 0, "the file changed while it was read");
  return std::string_view(reinterpret_cast<const char*>(bytes), row.length);
}

bool VctReader::FindRow(const LayerEntry& layer, long id, std::string_view& values) {
  RowTable* rows = RowsOf(layer);
  if (rows == nullptr) return false;
  return rows->ordered ? FindOrderedRow(*rows, id, values) : FindSortedRow(*rows, id, values);
}

void VctReader::ForEachRow(const LayerEntry& layer,
                           const std::function<void(long id, std::string_view values)>& visit) {
  RowTable* rows = RowsOf(layer);
  if (rows == nullptr) return;
  RowTable& t = *rows;
  if (t.ordered) {
    std::int64_t offset = t.blocks.front(), next = 0, valuesOffset = 0;
    long id = 0;
    std::string_view values;
    while (RowAt(offset, next, id, values, valuesOffset)) {
      visit(id, values);
      offset = next;
    }
    return;
  }
  if (t.sortedPath.empty()) SortRows(t);
  std::vector<unsigned char> chunk;
  const std::int64_t step = 4096;
  for (std::int64_t first = 0; first < t.sortedCount; first += step) {
    std::size_t n = static_cast<std::size_t>(std::min(step, t.sortedCount - first));
    chunk.resize(n * kSortedEntry);
    SortedFile(t).Read(first * std::int64_t(kSortedEntry), chunk.size(), chunk.data());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* entry = chunk.data() + i * kSortedEntry;
      long id = EntryId(entry);
      visit(id, RowValues(
                    {id, LoadU32Le(entry + 16), static_cast<std::int64_t>(LoadU64Le(entry + 8))}));
    }
  }
}

bool VctReader::ReadRecord(const LayerEntry& layer, long id, std::vector<unsigned char>& record) {
  std::string_view text;
  if (!FindRow(layer, id, text)) return false;
  PackRow(layer, text, record);
  return true;
}

void VctReader::PackRow(const LayerEntry& layer, std::string_view text,
                        std::vector<unsigned char>& record) const {
  record.assign(std::max<std::size_t>(layer.layout.size, 1), 0);
  AttributeValues tok(text, head_.separator);
  for (std::size_t f = 0; f < layer.fields.size(); ++f) {
    const FieldDef& field = layer.fields[f];
    unsigned char* p = record.data() + layer.layout.offsets[f];
    std::string_view value;
    switch (field.type) {
      case 'C': {
        std::size_t width = layer.layout.sizes[f] - 1;
        if (tok.Next(value)) {
          value = gbk::Cut(value, width);
          if (!value.empty()) std::memcpy(p, value.data(), value.size());
          p[value.size()] = 0;
        } else {
          std::memset(p, ' ', width);
          p[width] = 0;
        }
        break;
      }
      case 'F': {
        double v = tok.Next(value) ? ParseDouble(value) : 0.0;
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case 'I': {
        std::int32_t v = tok.Next(value) ? static_cast<std::int32_t>(ParseLong(value)) : 0;
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case 'D': {
        std::size_t width = layer.layout.sizes[f] - 1;
        value = tok.Next(value) ? gbk::Cut(value, width) : std::string_view();
        if (!value.empty()) std::memcpy(p, value.data(), value.size());
        p[value.size()] = 0;
        break;
      }
      case 'B':
        if (tok.Next(value)) {
          value = Trim(value);
          p[0] = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
        }
        p[1] = 0;
        break;
      default:
        break;
    }
  }
}

// With a line reader of its own: the walk may go on meanwhile on another thread.
void VctReader::BuildLineStore() {
  work_ = std::make_unique<TempDirectory>();
  lines_ = std::make_unique<LineStore>(work_->File("lines.bin"));
  VctLineReader in(path_);
  std::string scratch;
  VctRecord record;
  StoredLine line;
  const std::string_view end = SectionEndMarker(kSectionLine);
  for (const SectionStart& start : lineSections_) {
    in.Seek(start.offset, start.line);
    for (;;) {
      std::string_view first = in.ReadLine();
      if (in.eof()) break;
      if (IsMarker(first, end)) break;
      record.section = kSectionLine;
      record.id = ParseLong(first);
      RequireLine(in, record.id);  // the code
      record.ClearGeometry();
      ParseRecord(in, scratch, record, true);
      line.id = record.id;
      line.lineType = record.lineType;
      line.coords.swap(record.coords);
      line.fromNode = record.fromNode;
      line.toNode = record.toNode;
      line.leftPolygon = record.leftPolygon;
      line.rightPolygon = record.rightPolygon;
      lines_->Add(line);
    }
  }
  lines_->Finish();
}

bool VctReader::FindLine(long id, StoredLine& line) {
  if (id == 0) return false;
  if (!lines_) BuildLineStore();
  return lines_->Find(id, line);
}

}  // namespace vecconv
