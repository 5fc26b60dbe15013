// The hub text writer: the layout of every section, the attribute rows gathered in a work file,
// and the head's bounds brought up to date when the file is complete.
#include "vct/VctWriter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/Error.h"
#include "vct/VctText.h"

namespace vecconv {

namespace {

constexpr char kRowsFile[] = "attributes.tmp";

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

// Appends the bytes of `path` from `offset` on to `out`.
void CopyFileTail(const std::string& path, std::int64_t offset, OutputFile& out) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr || fseeko(in, offset, SEEK_SET) != 0) {
    if (in != nullptr) std::fclose(in);
    throw FileError(path + ": cannot read back the work file");
  }
  std::vector<char> buf(1 << 20);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) out.Write(buf.data(), n);
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw FileError(path + ": read error in the work file");
}

}  // namespace

VctWriter::VctWriter(const std::string& path) : VctWriter(path, Options()) {}

VctWriter::VctWriter(const std::string& path, Options options) : options_(options) {
  out_.Open(path, LineEnd::CrLf, OutputFile::Mode::Commit);
  rows_.Open(work_.File(kRowsFile), LineEnd::CrLf);
}

VctWriter::~VctWriter() = default;

std::string VctWriter::BoundsText(const VctHeader& h) const {
  const int d = options_.boundsDecimals;
  return StringPrintf("MinX: %12.*f\r\nMinY: %12.*f\r\nMaxX: %12.*f\r\nMaxY: %12.*f\r\n", d, h.minX,
                      d, h.minY, d, h.maxX, d, h.maxY);
}

std::string VctWriter::HeadText(const VctHeader& h) const {
  std::string text = "HeadBegin\r\nDataMark: CNSDTF-VCT\r\nVerSion: 1.0\r\n";
  text += StringPrintf("Unit: %c\r\nDim: 2\r\nTopo: %d\r\n", h.unit, h.topo);
  text += BoundsText(h);
  text += StringPrintf("ScaleM: %d\r\nProjection: %s\r\nSpheroid: %s\r\nParameters: %s\r\n",
                       h.scaleM, h.projection.c_str(), h.spheroid.c_str(), h.parameters.c_str());
  text += "Date: " + h.date + "\r\n";
  text += StringPrintf("Separator: %c\r\nHeadEnd\r\n", h.separator);
  return text;
}

void VctWriter::WriteHead(const VctHeader& head) {
  written_ = head;
  if (written_.date.empty()) written_.date = StringPrintf("%4d", CurrentYear());
  topo_ = head.topo;
  separator_ = head.separator;
  std::string text = HeadText(written_);
  bounds_ = BoundsText(written_);
  boundsOffset_ = out_.Tell() + static_cast<std::int64_t>(text.find("MinX: "));
  out_.Write(text);
  headEnd_ = out_.Tell();
}

void VctWriter::WriteLayers(std::span<const LayerEntry* const> layers) {
  out_.EndLine().Line(marker::kFeatureCodeBegin);
  for (const LayerEntry* l : layers) {
    scratch_.clear();
    const char* word = GeometryWord(l->kind);
    if (word == nullptr && !options_.fullTableLayerLines) {
      scratch_ += "0,";
      AppendHubText(scratch_, l->code);
    } else {
      AppendHubText(scratch_, l->code);
      scratch_.push_back(',');
      AppendHubText(scratch_, l->code);
      scratch_.push_back(',');
      if (word != nullptr) scratch_ += word;
      scratch_ += ",0,";
      AppendHubText(scratch_, l->code);
    }
    out_.Write(scratch_).Put(',').Integer(l->topology).EndLine();
  }
  out_.Line(marker::kFeatureCodeEnd);

  out_.EndLine().Line(marker::kTableStructureBegin);
  for (const LayerEntry* l : layers) {
    int count = 0;
    for (const FieldDef& f : l->fields) count += TypeWord(f.type) != nullptr;
    WriteText(l->code);
    out_.Put(',').Integer(count).EndLine();
    for (const FieldDef& f : l->fields) {
      const char* word = TypeWord(f.type);
      if (word == nullptr) continue;
      WriteText(f.name);
      out_.Put(',').Write(word);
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
  out_.Line(marker::kTableStructureEnd);
  rows_.EndLine().Line(marker::kAttributeBegin);
}

void VctWriter::BeginSection(SectionKind section) {
  section_ = section;
  out_.EndLine().Line(SectionBeginMarker(section));
  if (section == kSectionLine) layout_.lineSections.push_back(out_.Tell());
}

void VctWriter::EndSection() {
  out_.Line(SectionEndMarker(section_));
  section_ = kSectionNone;
}

void VctWriter::WriteText(std::string_view text) {
  scratch_.clear();
  AppendHubText(scratch_, text);
  out_.Write(scratch_);
}

void VctWriter::WriteStart(const LayerEntry& layer, long id) {
  featureId_ = id;
  if (featureCode_ != layer.code) featureCode_ = layer.code;
  // Every feature of a layer repeats its code and name: quote them once per layer.
  if (&layer != startLayer_ || layer.code != startCode_ || layer.name != startName_) {
    startLayer_ = &layer;
    startCode_ = layer.code;
    startName_ = layer.name;
    startLines_.clear();
    AppendHubText(startLines_, layer.code);
    startLines_.append(lineEnd_);
    AppendHubText(startLines_, layer.name);
    startLines_.append(lineEnd_);
  }
  out_.Integer(id).EndLine();
  out_.Write(startLines_);
}

void VctWriter::WriteXY(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) NotFinite();
  out_.Fixed(x).Put(',').Fixed(y).EndLine();
}

// NaN and infinities have no place in any format we write; the feature is named so that the
// source can be mended.
void VctWriter::NotFinite() const {
  throw Error("feature " + std::to_string(featureId_) + " of layer " + featureCode_ +
              ": a coordinate is not a finite number");
}

void VctWriter::WriteIds(std::span<const long> ids) {
  out_.Integer(static_cast<long long>(ids.size())).EndLine();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % 8 != 0) out_.Put(',');
    out_.Integer(ids[i]);
    if (i % 8 == 7 || i + 1 == ids.size()) out_.EndLine();
  }
}

void VctWriter::WriteNodes(const LineNodes& n) {
  if (topo_ != 2) return;
  out_.Integer(n.fromNode).EndLine().Integer(n.toNode).EndLine();
  out_.Integer(n.leftPolygon).EndLine().Integer(n.rightPolygon).EndLine();
}

void VctWriter::WritePoint(const LayerEntry& layer, long id, double x, double y) {
  WriteStart(layer, id);
  out_.Line("1");
  WriteXY(x, y);
  out_.EndLine();
}

void VctWriter::WriteTypedPoint(const LayerEntry& layer, long id, int pointType, double x, double y,
                                double x2, double y2) {
  WriteStart(layer, id);
  out_.Integer(pointType).EndLine();
  WriteXY(x, y);
  if (pointType == 3) WriteXY(x2, y2);
  out_.EndLine();
}

void VctWriter::WriteLine(const LayerEntry& layer, long id, int lineType,
                          std::span<const double> xy, const LineNodes& nodes) {
  WriteStart(layer, id);
  out_.Integer(lineType == 0 ? 1 : lineType).EndLine();
  out_.Integer(static_cast<long long>(xy.size() / 2)).EndLine();
  for (std::size_t p = 0; p + 1 < xy.size(); p += 2) WriteXY(xy[p], xy[p + 1]);
  WriteNodes(nodes);
  out_.EndLine();
}

void VctWriter::WriteComposedLine(const LayerEntry& layer, long id, std::span<const long> lineIds,
                                  const LineNodes& nodes) {
  WriteStart(layer, id);
  out_.Line("100");
  WriteIds(lineIds);
  WriteNodes(nodes);
  out_.EndLine();
}

void VctWriter::WritePolygon(const LayerEntry& layer, long id, double labelX, double labelY,
                             const std::vector<std::vector<double>>& rings,
                             std::span<const long> lineIds) {
  WriteStart(layer, id);
  WriteXY(labelX, labelY);
  if (topo_ == 2) {
    WriteIds(lineIds);
    out_.EndLine();
  } else if (topo_ == 0) {
    for (const std::vector<double>& ring : rings) {
      out_.Integer(static_cast<long long>(ring.size() / 2)).EndLine();
      for (std::size_t p = 0; p + 1 < ring.size(); p += 2) WriteXY(ring[p], ring[p + 1]);
    }
    out_.Line("0").EndLine();
  }
}

void VctWriter::WriteAnnotation(const LayerEntry& layer, long id, const Annotation& a) {
  WriteStart(layer, id);
  WriteText(a.fontName);
  out_.EndLine().Integer(a.color).EndLine();
  out_.Integer(a.fontWeight).Put(',').Integer(a.fontStyle).Put(',');
  if (a.fontFlag != 0) out_.Put(a.fontFlag);
  out_.EndLine();
  out_.Fixed(a.charWidth).Put(',').Fixed(a.charHeight).EndLine();
  out_.Fixed(a.charSpacing).EndLine();
  WriteText(a.text);
  out_.EndLine().Integer(a.anchorCount()).EndLine();
  for (double v : a.anchors)
    if (!std::isfinite(v)) NotFinite();
  for (std::size_t p = 0; p + 2 < a.anchors.size(); p += 3)
    out_.Fixed(a.anchors[p])
        .Put(',')
        .Fixed(a.anchors[p + 1])
        .Put(',')
        .Fixed(a.anchors[p + 2])
        .EndLine();
  out_.EndLine();
}

void VctWriter::BeginTable(const LayerEntry& layer) {
  scratch_.clear();
  AppendHubText(scratch_, layer.code);
  rows_.EndLine().Line(scratch_);
  NoteTable();
}

// The table as the reader's scan takes it: its trimmed name line, the rows after it.
void VctWriter::NoteTable() {
  std::string_view line = Trim(scratch_);
  if (line.empty() || IsMarker(line, marker::kAttributeEnd) || IsMarker(line, marker::kTableEnd)) {
    layoutKnown_ = false;
    return;
  }
  std::string unquoted;
  layoutTable_ = &layout_.tables[std::string(ReadHubText(line, unquoted))];
  layoutTable_->blocks.push_back(rows_.Tell());
  if (layoutTable_->blocks.size() > 1) {
    layoutTable_->ordered = false;
    layoutTable_->marks = {};
  }
}

void VctWriter::NoteRow(long id) {
  if (layoutTable_ == nullptr) {
    layoutKnown_ = false;
    return;
  }
  HubTableLayout& t = *layoutTable_;
  if (t.ordered && t.count > 0 && id < t.lastId) {
    t.ordered = false;
    t.marks = {};
  }
  if (t.ordered && static_cast<std::size_t>(t.count) % layout_.stride == 0)
    t.marks.push_back({id, rows_.Tell(), t.count});
  t.lastId = id;
  ++t.count;
}

void VctWriter::MoveLayout(std::int64_t by) {
  for (std::int64_t& offset : layout_.lineSections) offset += by;
  for (auto& [name, table] : layout_.tables) {
    for (std::int64_t& offset : table.blocks) offset += by;
    for (HubRowMark& mark : table.marks) mark.offset += by;
  }
}

void VctWriter::EndTable() {
  rows_.Line(marker::kTableEnd);
  layoutTable_ = nullptr;
}

void VctWriter::BeginRow(long id) {
  NoteRow(id);
  rows_.Integer(id);
}

void VctWriter::RowText(std::string_view value) {
  scratch_.clear();
  AppendAttributeValue(scratch_, value, separator_);
  rows_.Put(separator_).Write(scratch_);
}

void VctWriter::RowReal(double value) {
  rows_.Put(separator_).Fixed(value);
}

void VctWriter::RowInteger(long long value) {
  rows_.Put(separator_).Integer(value);
}

void VctWriter::EndRow() {
  rows_.EndLine();
}

void VctWriter::WriteRow(const LayerEntry& layer, long id, RecordView record) {
  BeginRow(id);
  for (int f = 0; f < layer.fieldCount(); ++f) {
    switch (layer.fields[f].type) {
      case 'C':
      case 'D':
      case 'B':
        RowText(record.Text(f));
        break;
      case 'F':
        RowReal(record.Real(f));
        break;
      case 'I':
        RowInteger(record.Integer(f));
        break;
      default:
        break;
    }
  }
  EndRow();
}

void VctWriter::Finish(const VctHeader& head) {
  rows_.Line(marker::kAttributeEnd);
  rows_.Close();
  const std::string target = out_.path();
  std::int64_t rowsAt = out_.Tell();
  CopyFileTail(work_.File(kRowsFile), 0, out_.file());
  RemoveFile(work_.File(kRowsFile));

  VctHeader now = written_;
  now.minX = head.minX, now.minY = head.minY, now.maxX = head.maxX, now.maxY = head.maxY;
  std::string bounds = BoundsText(now);
  // The row offsets were counted in the rows file; a longer or shorter head moves everything.
  std::int64_t moved = 0;
  if (bounds == bounds_) {
    out_.Close();
  } else if (bounds.size() == bounds_.size()) {
    out_.file().Overwrite(boundsOffset_, bounds);
    out_.Close();
  } else {
    std::string text = HeadText(now);
    moved = static_cast<std::int64_t>(text.size()) - headEnd_;
    PutInPlace(text);
  }
  if (layoutKnown_) {
    for (auto& [name, table] : layout_.tables) {
      for (std::int64_t& offset : table.blocks) offset += rowsAt;
      for (HubRowMark& mark : table.marks) mark.offset += rowsAt;
    }
    MoveLayout(moved);
    layout_.lineSections.shrink_to_fit();
    RememberHubLayout(target, std::move(layout_));
  }
}

// The new bounds lines are longer or shorter than the old: the body is put aside under a side
// name (never the target's) and copied behind the new head into the target.
void VctWriter::PutInPlace(const std::string& head) {
  const std::string target = out_.path();
  const std::string body = target + ".vecconv-body";
  out_.file().CloseAs(body);
  try {
    OutputFile fresh(target, OutputFile::Mode::Commit);
    fresh.Write(head);
    CopyFileTail(body, headEnd_, fresh);
    fresh.Close();
  } catch (...) {
    RemoveFile(body);
    throw;
  }
  RemoveFile(body);
}

}  // namespace vecconv
