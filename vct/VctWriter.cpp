// The hub text writer: the layout of every section, the attribute rows gathered in a work file,
// and the head's bounds brought up to date when the file is complete.
#include "vct/VctWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"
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

}  // namespace

void AppendFieldLine(std::string& out, const FieldDef& f) {
  const char* word = TypeWord(f.type);
  AppendHubText(out, f.name);
  out.push_back(',');
  out += word;
  auto number = [&](int value) {
    out.push_back(',');
    out += std::to_string(value);
  };
  if (f.type == 'C') {
    number(f.width);
  } else if (f.type == 'F' && f.width != 0) {
    number(f.outputWidth);
    number(f.outputDecimals);
  } else if (f.type == 'I' && f.width != 0) {
    number(f.outputWidth);
  }
}

namespace {

// Whether FormatFixed(ParseDouble(text), 6) is `text` with zeros up to six places: an optional
// minus, one to nine digits without a leading zero, at most six places; no negative zero. Such
// a decimal has at most 15 digits, so its double lies far closer to it than half the last place.
bool IsPlainDecimal(std::string_view text, std::size_t& places) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  const std::size_t whole = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t wholeDigits = i - whole;
  if (wholeDigits == 0 || wholeDigits > 9 || (wholeDigits > 1 && text[whole] == '0')) return false;
  bool zero = wholeDigits == 1 && text[whole] == '0';
  places = 0;
  if (i < text.size()) {
    if (text[i] != '.') return false;
    const std::size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (text[i] != '0') zero = false;
      ++i;
    }
    places = i - fraction;
    if (i != text.size() || places == 0 || places > 6) return false;
  }
  return !(zero && whole == 1);
}

// Whether (int32)ParseLong(text) is written as `text`: an optional minus and one to nine digits
// without a leading zero; no "-0".
bool IsPlainInteger(std::string_view text) {
  const std::size_t sign = text.starts_with('-') ? 1 : 0;
  const std::size_t digits = text.size() - sign;
  if (digits == 0 || digits > 9) return false;
  if (text[sign] == '0') return digits == 1 && sign == 0;
  for (std::size_t i = sign; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

void AppendRowValue(std::string& out, const FieldDef& field, std::string_view text,
                    char separator) {
  switch (field.type) {
    case 'C':
    case 'D':
    case 'B': {
      // As RecordWriter::SetText keeps it and RecordView::Text gives it back.
      const std::size_t size = FieldSize(field, RecordSide::Importer);
      if (text.size() >= size) text = text.substr(0, size - 1);
      if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
      out.push_back(separator);
      if (IsPlainAttributeValue(text, separator)) {
        out.append(text);
      } else {
        AppendAttributeValue(out, text, separator);
      }
      return;
    }
    case 'F':
    case 'I':
      break;
    default:
      return;  // as WriteRow: no value
  }
  // A number: the separator and its text put together here, appended at once.
  char buf[kFixedRoom + 1];
  buf[0] = separator;
  std::size_t size = 1;
  std::size_t places = 0;
  if (field.type == 'F' ? IsPlainDecimal(text, places) : IsPlainInteger(text)) {
    std::memcpy(buf + 1, text.data(), text.size());
    size += text.size();
    if (field.type == 'F') {
      // Six places: ".000000" for a whole number, else the zeros the text lacks.
      constexpr std::string_view kZeros = ".000000";
      const std::string_view pad = places == 0 ? kZeros : kZeros.substr(1 + places);
      std::memcpy(buf + size, pad.data(), pad.size());
      size += pad.size();
    }
  } else if (field.type == 'F') {
    size += FormatFixedInto(buf + 1, ParseDouble(text), 6);
  } else {
    size += FormatIntegerInto(buf + 1, static_cast<std::int32_t>(ParseLong(text)));
  }
  out.append(buf, size);
}

FieldDef FieldReadBack(const FieldDef& field) {
  if (TypeWord(field.type) == nullptr) return field;
  std::string line;
  AppendFieldLine(line, field);
  return ParseFieldLine(line);
}

// Text built in memory: a buffer that only grows, written into through pointers, so that the
// hot paths cost what a buffered file's do.
struct VctWriter::Text {
  // A place the reader of this hub will want to find (a line section, a table, a row), at an
  // offset in this text.
  // kRun: the start of a run of records of one code, formatted as records of one section.
  struct Mark {
    enum Kind : char { kSection, kSectionEnd, kTable, kRow, kTableEnd, kRun } kind;
    long id = 0;  // a row's id; the section of kSection and kRun
    std::size_t at = 0;
    std::string name;  // a table's name line; a run's code
    long count = 0;    // a run's records
    long unknownLineTypes = 0;
    long line = 0;  // lines of the text before it
    long maxId = 0;
  };
  static constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);

  std::string buffer;
  std::size_t used = 0;
  std::vector<Mark> marks;
  std::size_t openRun = kNoRun;  // the run mark the next record of its code extends
  long lines = 0;                // line ends written (counted as they are, not searched for)

  [[gnu::always_inline]] char* Room(std::size_t n) {
    if (buffer.size() - used < n) [[unlikely]]
      Grow(n);
    return buffer.data() + used;
  }
  [[gnu::noinline]] void Grow(std::size_t n) {
    buffer.resize(std::max(buffer.size() * 2, used + n + 4096));
  }
  [[gnu::always_inline]] void Put(char c) {
    *Room(1) = c;
    ++used;
  }
  [[gnu::always_inline]] void Write(std::string_view text) {
    if (!text.empty()) std::memcpy(Room(text.size()), text.data(), text.size());
    used += text.size();
  }
  [[gnu::always_inline]] void EndLine() {
    char* p = Room(2);
    p[0] = '\r';
    p[1] = '\n';
    used += 2;
    ++lines;
  }
  void Line(std::string_view text) {
    Write(text);
    EndLine();
  }
  void Fixed(double value) { used += FormatFixedInto(Room(kFixedRoom), value, 6); }
  void Integer(long long value) { used += FormatIntegerInto(Room(kIntegerRoom), value); }
  std::string_view view() const { return {buffer.data(), used}; }
  std::size_t size() const { return used; }
  void clear() {
    used = 0;
    marks.clear();
    openRun = kNoRun;
    lines = 0;
  }
  void Note(Mark::Kind kind, long id = 0, std::string_view name = {}) {
    marks.push_back({kind, id, used, std::string(name), 0, 0, lines});
    if (kind == Mark::kSection || kind == Mark::kSectionEnd) openRun = kNoRun;
  }
  // Counts a record starting here in the run of its code and section.
  Mark& Record(std::string_view code, int section, bool newCode, long id) {
    if (newCode || openRun == kNoRun || marks[openRun].id != section) {
      openRun = marks.size();
      marks.push_back({Mark::kRun, section, used, std::string(code), 0, 0, lines, id});
    }
    Mark& run = marks[openRun];
    ++run.count;
    if (id > run.maxId) run.maxId = id;
    return run;
  }
};

// Formats features and rows into memory: on the writer's own thread, or one per worker, each
// worker formatting whole blocks of features.
class VctWriter::Formatter {
 public:
  Formatter(int topo, char separator) : topo_(topo), separator_(separator) {}

  Text* features = nullptr;
  Text* rows = nullptr;

  void SectionBegin(SectionKind section) {
    features->EndLine();
    features->Line(SectionBeginMarker(section));
    features->Note(Text::Mark::kSection, section);
  }
  void SectionEnd(SectionKind section) {
    features->Note(Text::Mark::kSectionEnd);
    features->Line(SectionEndMarker(section));
  }

  void Point(const LayerEntry& layer, long id, int pointType, double x, double y, double x2,
             double y2) {
    Start(layer, id, kSectionPoint);
    features->Integer(pointType);
    features->EndLine();
    XY(x, y);
    if (pointType == 3) XY(x2, y2);
    features->EndLine();
  }

  void Line(const LayerEntry& layer, long id, int lineType, std::span<const double> xy,
            const LineNodes& nodes) {
    Text& o = *features;
    Text::Mark& run = Start(layer, id, kSectionLine);
    if (!IsHubLineType(lineType == 0 ? 1 : lineType)) ++run.unknownLineTypes;
    o.Integer(lineType == 0 ? 1 : lineType);
    o.EndLine();
    o.Integer(static_cast<long long>(xy.size() / 2));
    o.EndLine();
    for (std::size_t p = 0; p + 1 < xy.size(); p += 2) XY(xy[p], xy[p + 1]);
    Nodes(nodes);
    o.EndLine();
  }

  void ComposedLine(const LayerEntry& layer, long id, std::span<const long> lineIds,
                    const LineNodes& nodes) {
    Start(layer, id, kSectionLine);
    features->Line("100");
    Ids(lineIds);
    Nodes(nodes);
    features->EndLine();
  }

  // The rings' sizes in values, their values one after another.
  void Polygon(const LayerEntry& layer, long id, double labelX, double labelY,
               std::span<const std::size_t> ringSizes, const double* ringValues,
               std::span<const long> lineIds) {
    Text& o = *features;
    Start(layer, id, kSectionPolygon);
    XY(labelX, labelY);
    // Any Topo but 0 makes a polygon a list of line ids for a reader; only Topo 2 gives lines
    // their nodes.
    if (topo_ != 0) {
      Ids(lineIds);
      o.EndLine();
    } else {
      for (std::size_t size : ringSizes) {
        o.Integer(static_cast<long long>(size / 2));
        o.EndLine();
        for (std::size_t p = 0; p + 1 < size; p += 2) XY(ringValues[p], ringValues[p + 1]);
        ringValues += size;
      }
      o.Line("0");
      o.EndLine();
    }
  }

  void WriteAnnotation(const LayerEntry& layer, long id, const Annotation& a) {
    Text& o = *features;
    Start(layer, id, kSectionAnnotation);
    // An empty line would be passed over by a reader, which would take the next line for the
    // font: an empty name is written as an empty quoted text.
    if (a.fontName.empty()) {
      o.Write("\"\"");
    } else {
      HubText(a.fontName);
    }
    o.EndLine();
    o.Integer(a.color);
    o.EndLine();
    o.Integer(a.fontWeight);
    o.Put(',');
    o.Integer(a.fontStyle);
    o.Put(',');
    if (a.fontFlag != 0) o.Put(a.fontFlag);
    o.EndLine();
    o.Fixed(a.charWidth);
    o.Put(',');
    o.Fixed(a.charHeight);
    o.EndLine();
    o.Fixed(a.charSpacing);
    o.EndLine();
    HubText(a.text);
    o.EndLine();
    o.Integer(a.anchorCount());
    o.EndLine();
    for (double v : a.anchors)
      if (!std::isfinite(v)) NotFinite();
    for (std::size_t p = 0; p + 2 < a.anchors.size(); p += 3) {
      o.Fixed(a.anchors[p]);
      o.Put(',');
      o.Fixed(a.anchors[p + 1]);
      o.Put(',');
      o.Fixed(a.anchors[p + 2]);
      o.EndLine();
    }
    o.EndLine();
  }

  void TableBegin(const LayerEntry& layer) {
    rows->EndLine();
    scratch_.clear();
    AppendHubText(scratch_, layer.code);
    rows->Line(scratch_);
    rows->Note(Text::Mark::kTable, 0, scratch_);
  }
  void TableEnd() {
    rows->Line(marker::kTableEnd);
    rows->Note(Text::Mark::kTableEnd);
  }
  void RowBegin(long id) {
    rows->Note(Text::Mark::kRow, id);
    rows->Integer(id);
  }
  void RowText(std::string_view value) {
    rows->Put(separator_);
    scratch_.clear();
    AppendAttributeValue(scratch_, value, separator_);
    rows->Write(scratch_);
  }
  // Values already in the hub's form, written as they stand.
  void RowRaw(std::string_view values) {
    rows->Put(separator_);
    rows->Write(values);
  }
  // Values each led by the separator, written as they stand.
  void RowLine(std::string_view values) { rows->Write(values); }
  void RowReal(double value) {
    rows->Put(separator_);
    rows->Fixed(value);
  }
  void RowInteger(long long value) {
    rows->Put(separator_);
    rows->Integer(value);
  }
  void RowEnd() { rows->EndLine(); }
  void FixedRow(long id, std::span<const FixedColumn> columns, std::string_view row) {
    RowBegin(id);
    // A row without NUL and the bytes AppendAttributeValue changes, as nearly every one is, is
    // looked at once and its values copied.
    const bool plain =
        row.find('\0') == std::string_view::npos && IsPlainAttributeValue(row, separator_);
    for (const FixedColumn& column : columns) {
      std::string_view value =
          column.offset < row.size() ? row.substr(column.offset, column.width) : std::string_view();
      if (plain) {
        rows->Put(separator_);
        rows->Write(value);
        continue;
      }
      if (value.find('\0') != std::string_view::npos) {
        blanked_.assign(value);
        std::replace(blanked_.begin(), blanked_.end(), '\0', ' ');
        value = blanked_;
      }
      RowText(value);
    }
    RowEnd();
  }
  void Row(const LayerEntry& layer, long id, RecordView record) {
    RowBegin(id);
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
    RowEnd();
  }

 private:
  void HubText(std::string_view text) {
    scratch_.clear();
    AppendHubText(scratch_, text);
    features->Write(scratch_);
  }

  // The id, code and name lines of a record of `section`; the run it belongs to.
  Text::Mark& Start(const LayerEntry& layer, long id, int section) {
    featureId_ = id;
    if (featureCode_ != layer.code) featureCode_ = layer.code;
    // Every feature of a layer repeats its code and name: quote them once per layer.
    const bool newLayer =
        &layer != startLayer_ || layer.code != startCode_ || layer.name != startName_;
    if (newLayer) {
      startLayer_ = &layer;
      startCode_ = layer.code;
      startName_ = layer.name;
      startLines_.clear();
      AppendHubText(startLines_, layer.code);
      startLines_ += "\r\n";
      AppendHubText(startLines_, layer.name);
      startLines_ += "\r\n";
      startCodeLine_ = startLines_.substr(0, startLines_.find("\r\n"));
    }
    Text::Mark& run = features->Record(startCodeLine_, section, newLayer, id);
    features->Integer(id);
    features->EndLine();
    features->Write(startLines_);
    features->lines += 2;  // the code and name lines
    return run;
  }

  void XY(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) NotFinite();
    // The one line of a point, room for it made once.
    Text& o = *features;
    char* p = o.Room(2 * kFixedRoom + 3);
    std::size_t n = FormatFixedInto(p, x, 6);
    p[n++] = ',';
    n += FormatFixedInto(p + n, y, 6);
    p[n] = '\r';
    p[n + 1] = '\n';
    o.used += n + 2;
    ++o.lines;
  }

  // NaN and infinities have no place in any format we write; the feature is named so that the
  // source can be mended.
  [[noreturn]] void NotFinite() const {
    throw Error("feature " + std::to_string(featureId_) + " of layer " + featureCode_ +
                ": a coordinate is not a finite number");
  }

  void Ids(std::span<const long> ids) {
    Text& o = *features;
    o.Integer(static_cast<long long>(ids.size()));
    o.EndLine();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i % 8 != 0) o.Put(',');
      o.Integer(ids[i]);
      if (i % 8 == 7 || i + 1 == ids.size()) o.EndLine();
    }
  }

  void Nodes(const LineNodes& n) {
    if (topo_ != 2) return;
    Text& o = *features;
    o.Integer(n.fromNode);
    o.EndLine();
    o.Integer(n.toNode);
    o.EndLine();
    o.Integer(n.leftPolygon);
    o.EndLine();
    o.Integer(n.rightPolygon);
    o.EndLine();
  }

  int topo_;
  char separator_;
  const LayerEntry* startLayer_ = nullptr;  // the layer whose code and name are in startLines_
  std::string startCode_, startName_, startLines_;
  std::string startCodeLine_;  // the code as its line holds it
  long featureId_ = 0;         // of the feature being written, for messages
  std::string featureCode_;
  std::string scratch_;
  std::string blanked_;  // a fixed value with its NUL bytes as blanks
};

namespace {

enum class Op : std::uint8_t {
  kSectionBegin,
  kSectionEnd,
  kPoint,
  kPoints,
  kLine,
  kComposedLine,
  kPolygon,
  kAnnotation,
  kTableBegin,
  kTableEnd,
  kRowBegin,
  kRowText,
  kRowRaw,
  kRowReal,
  kRowInteger,
  kRowEnd,
  kRow,
  kRowLine,
  kFixedRow,
};

// One call, as recorded for a worker: variable-length values sit in the block's arrays.
struct Command {
  Op op = Op::kSectionBegin;
  SectionKind section = kSectionNone;
  int type = 0;
  const LayerEntry* layer = nullptr;
  const std::vector<VctWriter::FixedColumn>* columns = nullptr;
  long long id = 0;
  double v[4] = {0, 0, 0, 0};
  LineNodes nodes;
  std::size_t begin = 0, count = 0;      // values, ids or bytes
  std::size_t ringBegin = 0, rings = 0;  // ring sizes
  std::size_t idBegin = 0, idCount = 0;  // a polygon's line ids
};

// A block holds this many calls or values at most, so that blocks in flight stay small.
constexpr std::size_t kBlockCommands = 4096;
constexpr std::size_t kBlockValues = 1 << 15;
constexpr std::size_t kBlockBytes = 1 << 19;
// Workers formatting blocks at most.
constexpr int kMaxWorkers = 6;
// Formatted text waits in memory up to this size before it is written: as much as the output
// file buffers, so that it goes to the file from where it was formatted, without a copy.
constexpr std::size_t kFlushBytes = 1 << 20;

}  // namespace

struct VctWriter::Batch {
  // Slots kept from block to block: a call sets every field its operation reads, so a slot is
  // overwritten, not built again (a call per attribute value makes their cost count).
  std::vector<Command> commands;
  std::size_t used = 0;
  // The values of fixed rows count as the calls they stand for: the text a block gives, and the
  // memory of the blocks in flight, stay what they were with a call per value.
  std::size_t fixedValues = 0;
  // Points of one layer and type in a row are one call, their ids and coordinates in the
  // arrays: a call for each cost the thread that hands them over more than their formatting.
  // Each counts as a call, as above.
  std::size_t runPoints = 0;
  std::vector<double> values;
  std::vector<long> ids;
  std::vector<std::size_t> ringSizes;
  Text bytes;  // grown, not appended to: a row's short values cost a copy, not a string append
  std::vector<Annotation> annotations;
  std::size_t annotationCount = 0;
  // The output.
  Text features, rows;
  std::exception_ptr error;

  bool empty() const { return used == 0; }
  // The points of a run that fit before the block is full (at least one, as a call a point
  // would have added).
  std::size_t PointRoom() const {
    const std::size_t calls = used + fixedValues + runPoints;
    std::size_t room = calls < kBlockCommands ? kBlockCommands - calls : 0;
    room =
        std::min(room, values.size() < kBlockValues ? (kBlockValues - values.size() + 1) / 2 : 0);
    room = std::min(room, ids.size() < kBlockValues ? kBlockValues - ids.size() : 0);
    return std::max<std::size_t>(room, 1);
  }
  bool full() const {
    return used + fixedValues + runPoints >= kBlockCommands || values.size() >= kBlockValues ||
           bytes.size() >= kBlockBytes || ids.size() >= kBlockValues;
  }
  void Clear() {
    used = 0;
    fixedValues = 0;
    runPoints = 0;
    values.clear();
    ids.clear();
    ringSizes.clear();
    bytes.clear();
    annotationCount = 0;
    features.clear();
    rows.clear();
    error = nullptr;
  }
  Command& Add(Op op) {
    if (used == commands.size()) [[unlikely]]
      AddSlot();
    Command& c = commands[used++];
    c.op = op;
    return c;
  }
  [[gnu::noinline]] void AddSlot() { commands.emplace_back(); }
  // The run the next point of this layer and type joins: the last call's, or a new one.
  Command* PointsRun(const LayerEntry& layer, int pointType) {
    Command* run = used > 0 ? &commands[used - 1] : nullptr;
    if (run == nullptr || run->op != Op::kPoints || run->layer != &layer ||
        run->type != pointType) {
      run = &Add(Op::kPoints);
      run->layer = &layer, run->type = pointType;
      run->begin = values.size(), run->idBegin = ids.size(), run->count = 0;
    }
    return run;
  }
  std::string_view Bytes(const Command& c) const {
    return {bytes.buffer.data() + c.begin, c.count};
  }

  void Run(Formatter& f) {
    f.features = &features;
    f.rows = &rows;
    for (std::size_t i = 0; i < used; ++i) {
      const Command& c = commands[i];
      switch (c.op) {
        case Op::kSectionBegin:
          f.SectionBegin(c.section);
          break;
        case Op::kSectionEnd:
          f.SectionEnd(c.section);
          break;
        case Op::kPoint:
          f.Point(*c.layer, static_cast<long>(c.id), c.type, c.v[0], c.v[1], c.v[2], c.v[3]);
          break;
        case Op::kPoints:
          for (std::size_t k = 0; k < c.count; ++k) {
            f.Point(*c.layer, ids[c.idBegin + k], c.type, values[c.begin + 2 * k],
                    values[c.begin + 2 * k + 1], 0, 0);
          }
          break;
        case Op::kLine:
          f.Line(*c.layer, static_cast<long>(c.id), c.type, {values.data() + c.begin, c.count},
                 c.nodes);
          break;
        case Op::kComposedLine:
          f.ComposedLine(*c.layer, static_cast<long>(c.id), {ids.data() + c.idBegin, c.idCount},
                         c.nodes);
          break;
        case Op::kPolygon:
          f.Polygon(*c.layer, static_cast<long>(c.id), c.v[0], c.v[1],
                    {ringSizes.data() + c.ringBegin, c.rings}, values.data() + c.begin,
                    {ids.data() + c.idBegin, c.idCount});
          break;
        case Op::kAnnotation:
          f.WriteAnnotation(*c.layer, static_cast<long>(c.id), annotations[c.begin]);
          break;
        case Op::kTableBegin:
          f.TableBegin(*c.layer);
          break;
        case Op::kTableEnd:
          f.TableEnd();
          break;
        case Op::kRowBegin:
          f.RowBegin(static_cast<long>(c.id));
          break;
        case Op::kRowText:
          f.RowText(Bytes(c));
          break;
        case Op::kRowRaw:
          f.RowRaw(Bytes(c));
          break;
        case Op::kRowReal:
          f.RowReal(c.v[0]);
          break;
        case Op::kRowInteger:
          f.RowInteger(c.id);
          break;
        case Op::kRowEnd:
          f.RowEnd();
          break;
        case Op::kRow:
          f.Row(*c.layer, static_cast<long>(c.id),
                RecordView(&c.layer->fields, &c.layer->layout,
                           reinterpret_cast<const unsigned char*>(bytes.buffer.data() + c.begin)));
          break;
        case Op::kRowLine:
          f.RowBegin(static_cast<long>(c.id));
          f.RowLine(Bytes(c));
          f.RowEnd();
          break;
        case Op::kFixedRow:
          f.FixedRow(static_cast<long>(c.id), *c.columns, Bytes(c));
          break;
      }
    }
  }
};

// The workers and the blocks they share. Each worker formats whole blocks with its own
// formatter; the blocks' text is appended to the files in the order the blocks were filled.
struct VctWriter::Pool {
  BlockPipe<Batch> pipe;
  ThreadGroup workers;
  explicit Pool(int workerCount) : pipe(static_cast<std::size_t>(workerCount + 3)) {}
  ~Pool() {
    pipe.Stop();
    workers.Join();
  }
};

VctWriter::VctWriter(const std::string& path) : VctWriter(path, Options()) {}

VctWriter::VctWriter(const std::string& path, Options options) : options_(options) {
  if (ConversionThreads() < 2) options_.pipelined = false;
  out_.Open(path, LineEnd::CrLf, OutputFile::Mode::Commit);
  rows_.Open(work_.File(kRowsFile), LineEnd::CrLf);
  NewFormatter();
}

void VctWriter::NewFormatter() {
  formatter_ = std::make_unique<Formatter>(topo_, separator_);
  if (!features_) features_ = std::make_unique<Text>();
  if (!rowText_) rowText_ = std::make_unique<Text>();
  formatter_->features = features_.get();
  formatter_->rows = rowText_.get();
}

VctWriter::~VctWriter() {
  // Workers stop before the files they write to are closed.
  pool_.reset();
}

std::string VctWriter::BoundsText(const VctHeader& h) const {
  const int d = options_.boundsDecimals;
  return StringPrintf("MinX: %12.*f\r\nMinY: %12.*f\r\nMaxX: %12.*f\r\nMaxY: %12.*f\r\n", d, h.minX,
                      d, h.minY, d, h.maxX, d, h.maxY);
}

std::string VctWriter::HeadText(const VctHeader& h) const {
  const char* gap = options_.compactHead ? "" : " ";
  std::string text = "HeadBegin\r\nDataMark:" + (gap + options_.dataMark) + "\r\nVerSion: 1.0\r\n";
  text += StringPrintf("Unit: %c\r\nDim:%s2\r\nTopo:%s%d\r\n", h.unit, gap, gap, h.topo);
  text += BoundsText(h);
  text += StringPrintf("ScaleM: %d\r\nProjection: %s\r\nSpheroid: %s\r\nParameters: %s\r\n",
                       h.scaleM, h.projection.c_str(), h.spheroid.c_str(), h.parameters.c_str());
  text += "Date: " + h.date + "\r\n";
  text += StringPrintf("Separator:%s%c\r\nHeadEnd\r\n", gap, h.separator);
  return text;
}

void VctWriter::WriteHead(const VctHeader& head) {
  written_ = head;
  if (written_.date.empty()) written_.date = StringPrintf("%4d", CurrentYear());
  topo_ = head.topo;
  separator_ = head.separator;
  NewFormatter();
  std::string text = HeadText(written_);
  bounds_ = BoundsText(written_);
  boundsOffset_ = out_.Tell() + static_cast<std::int64_t>(text.find("MinX: "));
  out_.Write(text);
  headEnd_ = out_.Tell();
  lines_ += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  tail_ = text.substr(text.size() - std::min<std::size_t>(text.size(), 16));
}

void VctWriter::WriteLayers(std::span<const LayerEntry* const> layers) {
  FlushText();
  // A second list, or features before the list, would leave a reader other layers.
  if (layersWritten_ || noteSection_ != kSectionNone || !layout_.runs.empty())
    layout_.runsKnown = false;
  layersWritten_ = true;
  out_.EndLine().Line(marker::kFeatureCodeBegin);
  lines_ += 2;
  std::string line;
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
    // The code as a reader takes it from this line, and the first layer of each code.
    line = scratch_ + ',' + std::to_string(l->topology);
    std::string code(AttributeValues(Trim(line), ',').Next());
    foldedCodes_.emplace(gbk::FoldCase(code), layerCount_);
    exactCodes_.emplace(std::move(code), layerCount_);
    ++layerCount_;
  }
  out_.Line(marker::kFeatureCodeEnd);
  lines_ += static_cast<long>(layers.size()) + 1;

  out_.EndLine().Line(marker::kTableStructureBegin);
  lines_ += 2;
  for (const LayerEntry* l : layers) {
    int count = 0;
    for (const FieldDef& f : l->fields) count += TypeWord(f.type) != nullptr;
    WriteText(l->code);
    out_.Put(',').Integer(count).EndLine();
    lines_ += 1 + count;
    for (const FieldDef& f : l->fields) {
      if (TypeWord(f.type) == nullptr) continue;
      scratch_.clear();
      AppendFieldLine(scratch_, f);
      out_.Line(scratch_);
    }
  }
  out_.Line(marker::kTableStructureEnd);
  ++lines_;
  tail_ = std::string(marker::kTableStructureEnd) + "\r\n";
  rows_.EndLine();
  attributeLine_ = rows_.Tell();
  rows_.Line(marker::kAttributeBegin);
}

// Called for every feature and row: the block being filled is found without a call.
[[gnu::always_inline]] inline VctWriter::Batch* VctWriter::Recording() {
  if (batch_ != nullptr && !batch_->full()) [[likely]]
    return batch_;
  return NextBatch();
}

VctWriter::Batch* VctWriter::NextBatch() {
  if (!options_.pipelined) return nullptr;
  if (batch_ == nullptr) {
    if (pool_) {
      ThrowPending();  // a worker failed and the pipe stopped: its error is thrown here
    } else {
      if (!first_) first_ = std::make_unique<Batch>();
      batch_ = first_.get();
    }
  } else if (batch_->full()) {
    Submit();
  }
  return batch_;
}

void VctWriter::Submit() {
  if (!pool_) {
    // Beyond a few workers the caller's thread, which hands them the features, is the limit.
    const int workers = std::clamp(ConversionThreads() - 1, 1, kMaxWorkers);
    pool_ = std::make_unique<Pool>(workers);
    for (int w = 0; w < workers; ++w) {
      pool_->workers.Start([this, &pipe = pool_->pipe] {
        Formatter formatter(topo_, separator_);
        std::size_t sequence = 0;
        while (Batch* block = pipe.Receive(sequence)) {
          try {
            block->Run(formatter);
          } catch (...) {
            block->error = std::current_exception();
          }
          pipe.InTurn(sequence, [&] {
            if (block->error) std::rethrow_exception(block->error);
            NoteMarks(block->features, out_.Tell(), true);
            out_.Write(block->features.view());
            NoteMarks(block->rows, rows_.Tell());
            rows_.Write(block->rows.view());
          });
          block->Clear();
          pipe.Release(block);
        }
      });
    }
  }
  BlockPipe<Batch>& pipe = pool_->pipe;
  Batch* next = pipe.Acquire();
  if (next == nullptr) {
    batch_ = nullptr;
    ThrowPending();
    return;
  }
  if (batch_ == first_.get()) {
    std::swap(*next, *first_);
    first_.reset();
    batch_ = next;
    next = pipe.Acquire();
    if (next == nullptr) {
      pipe.Release(batch_);
      batch_ = nullptr;
      ThrowPending();
      return;
    }
  }
  pipe.Send(batch_);
  batch_ = next;
}

// Everything recorded is formatted and written before this returns.
void VctWriter::DrainBatches() {
  if (!options_.pipelined) return;
  if (!pool_) {
    if (first_ && !first_->empty()) {
      // Few features: formatted on this thread.
      FlushText();
      first_->Run(*formatter_);
      NoteMarks(first_->features, out_.Tell(), true);
      out_.Write(first_->features.view());
      NoteMarks(first_->rows, rows_.Tell());
      rows_.Write(first_->rows.view());
      first_->Clear();
      formatter_->features = features_.get();
      formatter_->rows = rowText_.get();
    }
    batch_ = nullptr;
    return;
  }
  BlockPipe<Batch>& pipe = pool_->pipe;
  if (batch_ != nullptr) {
    if (batch_->empty())
      pipe.Release(batch_);
    else
      pipe.Send(batch_);
    batch_ = nullptr;
  }
  pipe.WaitIdle();
  if (std::exception_ptr error = pipe.error()) std::rethrow_exception(error);
}

void VctWriter::ThrowPending() {
  if (!pool_) {
    DrainBatches();
    return;
  }
  DrainBatches();
  batch_ = pool_->pipe.Acquire();
}

void VctWriter::FlushText() {
  if (!formatter_) return;
  NoteMarks(*features_, out_.Tell(), true);
  out_.Write(features_->view());
  features_->clear();
  NoteMarks(*rowText_, rows_.Tell());
  rows_.Write(rowText_->view());
  rowText_->clear();
}

void VctWriter::BeginSection(SectionKind section) {
  section_ = section;
  if (Batch* b = Recording()) {
    b->Add(Op::kSectionBegin).section = section;
    return;
  }
  formatter_->SectionBegin(section);
}

void VctWriter::EndSection() {
  if (Batch* b = Recording()) {
    b->Add(Op::kSectionEnd).section = section_;
  } else {
    formatter_->SectionEnd(section_);
  }
  section_ = kSectionNone;
}

void VctWriter::WriteText(std::string_view text) {
  scratch_.clear();
  AppendHubText(scratch_, text);
  out_.Write(scratch_);
}

void VctWriter::WritePoint(const LayerEntry& layer, long id, double x, double y) {
  WriteTypedPoint(layer, id, 1, x, y);
}

void VctWriter::WriteTypedPoint(const LayerEntry& layer, long id, int pointType, double x, double y,
                                double x2, double y2) {
  if (Batch* b = Recording()) {
    if (pointType == 3) {
      Command& c = b->Add(Op::kPoint);
      c.layer = &layer, c.id = id, c.type = pointType;
      c.v[0] = x, c.v[1] = y, c.v[2] = x2, c.v[3] = y2;
      return;
    }
    Command* run = b->PointsRun(layer, pointType);
    b->ids.push_back(id);
    b->values.push_back(x);
    b->values.push_back(y);
    ++run->count;
    ++b->runPoints;
    return;
  }
  formatter_->Point(layer, id, pointType, x, y, x2, y2);
  if (formatter_->features->size() >= kFlushBytes) FlushText();
}

void VctWriter::WritePoints(const LayerEntry& layer, int pointType, std::span<const long> ids,
                            std::span<const double> values) {
  if (pointType == 3) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const double* v = values.data() + 4 * i;
      WriteTypedPoint(layer, ids[i], 3, v[0], v[1], v[2], v[3]);
    }
    return;
  }
  std::size_t done = 0;
  while (done < ids.size()) {
    Batch* b = Recording();
    if (b == nullptr) {
      for (; done < ids.size(); ++done) {
        formatter_->Point(layer, ids[done], pointType, values[2 * done], values[2 * done + 1], 0,
                          0);
        if (formatter_->features->size() >= kFlushBytes) FlushText();
      }
      return;
    }
    Command* run = b->PointsRun(layer, pointType);
    const std::size_t n = std::min(ids.size() - done, b->PointRoom());
    b->ids.insert(b->ids.end(), ids.begin() + done, ids.begin() + done + n);
    b->values.insert(b->values.end(), values.begin() + 2 * done, values.begin() + 2 * (done + n));
    run->count += n;
    b->runPoints += n;
    done += n;
  }
}

void VctWriter::WriteLine(const LayerEntry& layer, long id, int lineType,
                          std::span<const double> xy, const LineNodes& nodes) {
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kLine);
    c.layer = &layer, c.id = id, c.type = lineType, c.nodes = nodes;
    c.begin = b->values.size(), c.count = xy.size();
    b->values.insert(b->values.end(), xy.begin(), xy.end());
    return;
  }
  formatter_->Line(layer, id, lineType, xy, nodes);
  if (formatter_->features->size() >= kFlushBytes) FlushText();
}

void VctWriter::WriteComposedLine(const LayerEntry& layer, long id, std::span<const long> lineIds,
                                  const LineNodes& nodes) {
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kComposedLine);
    c.layer = &layer, c.id = id, c.nodes = nodes;
    c.idBegin = b->ids.size(), c.idCount = lineIds.size();
    b->ids.insert(b->ids.end(), lineIds.begin(), lineIds.end());
    return;
  }
  formatter_->ComposedLine(layer, id, lineIds, nodes);
  if (formatter_->features->size() >= kFlushBytes) FlushText();
}

void VctWriter::WritePolygon(const LayerEntry& layer, long id, double labelX, double labelY,
                             const std::vector<std::vector<double>>& rings,
                             std::span<const long> lineIds) {
  Batch* b = Recording();
  if (b == nullptr) {
    // The rings as one run of values, as a worker gets them.
    ringSizes_.clear();
    ringValues_.clear();
    for (const std::vector<double>& ring : rings) {
      ringSizes_.push_back(ring.size());
      ringValues_.insert(ringValues_.end(), ring.begin(), ring.end());
    }
    formatter_->Polygon(layer, id, labelX, labelY, ringSizes_, ringValues_.data(), lineIds);
    if (formatter_->features->size() >= kFlushBytes) FlushText();
    return;
  }
  Command& c = b->Add(Op::kPolygon);
  c.layer = &layer, c.id = id, c.v[0] = labelX, c.v[1] = labelY;
  c.begin = b->values.size();
  c.ringBegin = b->ringSizes.size(), c.rings = rings.size();
  for (const std::vector<double>& ring : rings) {
    b->ringSizes.push_back(ring.size());
    b->values.insert(b->values.end(), ring.begin(), ring.end());
  }
  c.count = b->values.size() - c.begin;
  c.idBegin = b->ids.size(), c.idCount = lineIds.size();
  b->ids.insert(b->ids.end(), lineIds.begin(), lineIds.end());
}

void VctWriter::WriteAnnotation(const LayerEntry& layer, long id, const Annotation& a) {
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kAnnotation);
    c.layer = &layer, c.id = id;
    c.begin = b->annotationCount++;
    if (c.begin < b->annotations.size())
      b->annotations[c.begin] = a;
    else
      b->annotations.push_back(a);
    return;
  }
  formatter_->WriteAnnotation(layer, id, a);
  if (formatter_->features->size() >= kFlushBytes) FlushText();
}

void VctWriter::BeginTable(const LayerEntry& layer) {
  if (Batch* b = Recording()) {
    b->Add(Op::kTableBegin).layer = &layer;
    return;
  }
  formatter_->TableBegin(layer);
}

void VctWriter::EndTable() {
  if (Batch* b = Recording()) {
    b->Add(Op::kTableEnd);
    return;
  }
  formatter_->TableEnd();
}

void VctWriter::BeginRow(long id) {
  if (Batch* b = Recording()) {
    b->Add(Op::kRowBegin).id = id;
    return;
  }
  formatter_->RowBegin(id);
}

// The table as the reader's scan takes it: its trimmed name line, the rows after it at `at`.
void VctWriter::NoteTable(std::string_view nameLine, std::int64_t at) {
  std::string_view line = Trim(nameLine);
  if (line.empty() || IsMarker(line, marker::kAttributeEnd) || IsMarker(line, marker::kTableEnd)) {
    layoutKnown_ = false;
    return;
  }
  std::string unquoted;
  layoutTable_ = &layout_.tables[std::string(ReadHubText(line, unquoted))];
  layoutTable_->blocks.push_back(at);
  if (layoutTable_->blocks.size() > 1) {
    layoutTable_->ordered = false;
    layoutTable_->marks = {};
  }
}

void VctWriter::NoteRow(long id, std::int64_t at) {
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
    t.marks.push_back({id, at, t.count});
  t.lastId = id;
  ++t.count;
}

// The layer a reader finds for a record's code line, as its FindLayer does.
int VctWriter::ResolveCode(std::string_view codeLine) {
  if (lastCodeLayer_ != -2 && codeLine == lastCodeLine_) return lastCodeLayer_;
  std::string unquoted;
  std::string code(ReadHubText(codeLine, unquoted));
  int layer = -1;
  auto exact = exactCodes_.find(code);
  if (exactCodes_.size() != foldedCodes_.size() && exact != exactCodes_.end()) {
    layer = exact->second;
  } else if (auto folded = foldedCodes_.find(gbk::FoldCase(code)); folded != foldedCodes_.end()) {
    layer = folded->second;
  }
  lastCodeLine_.assign(codeLine);
  lastCodeLayer_ = layer;
  return layer;
}

// The run of records marked `index`-th in `text`, at `at` in the file (`line` lines before it):
// a reader's walk stands before the blank lines that end the record before it.
void VctWriter::NoteRun(const Text& text, std::size_t index, std::int64_t at, long line) {
  const Text::Mark& mark = text.marks[index];
  if (!layersWritten_ || noteSection_ != mark.id) {
    layout_.runsKnown = false;
    return;
  }
  // The bytes before the mark, in the text and then in the tail of what was written before it.
  const std::size_t in = mark.at;
  std::size_t walked = 0;
  auto byteBefore = [&](std::size_t back) -> int {
    back += walked;
    if (back <= in) return static_cast<unsigned char>(text.buffer[in - back]);
    if (back - in > tail_.size()) return -1;
    return static_cast<unsigned char>(tail_[tail_.size() - (back - in)]);
  };
  for (;;) {
    int a = byteBefore(3), b = byteBefore(2), c = byteBefore(1);
    if (a < 0 || b < 0 || c < 0) {
      layout_.runsKnown = false;  // blank lines reaching back beyond the tail: not expected
      return;
    }
    if (a != '\n' || b != '\r' || c != '\n') break;
    at -= 2, --line, walked += 2;
  }
  HubFeatureRun start;
  start.offset = at;
  start.line = line;
  start.section = noteSection_;
  start.layer = ResolveCode(mark.name);
  AddToRuns(layout_.runs, start, mark.count, mark.unknownLineTypes, mark.maxId);
}

// The places the formatter marked in `text`, which is about to be written at `base`.
void VctWriter::NoteMarks(const Text& text, std::int64_t base, bool features) {
  if (features) NoteParts(text, base);
  if (!layoutKnown_) return;
  const char* bytes = text.buffer.data();
  for (std::size_t i = 0; i < text.marks.size(); ++i) {
    const Text::Mark& mark = text.marks[i];
    const std::int64_t at = base + static_cast<std::int64_t>(mark.at);
    switch (mark.kind) {
      case Text::Mark::kSection:
        noteSection_ = static_cast<int>(mark.id);
        if (mark.id == kSectionLine) layout_.lineSections.push_back({at, lines_ + mark.line});
        break;
      case Text::Mark::kSectionEnd:
        noteSection_ = kSectionNone;
        break;
      case Text::Mark::kRun:
        if (layout_.runsKnown) NoteRun(text, i, at, lines_ + mark.line);
        break;
      case Text::Mark::kTable:
        NoteTable(mark.name, at);
        break;
      case Text::Mark::kRow:
        NoteRow(mark.id, at);
        break;
      case Text::Mark::kTableEnd:
        layoutTable_ = nullptr;
        break;
    }
  }
  if (!features) return;
  lines_ += text.lines;
  constexpr std::size_t kTail = 16;
  if (text.size() >= kTail) {
    tail_.assign(bytes + text.size() - kTail, kTail);
  } else {
    tail_.append(bytes, text.size());
    if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
  }
}

// Where the feature sections marked in `text` open and close.
void VctWriter::NoteParts(const Text& text, std::int64_t base) {
  constexpr std::int64_t kLineEnd = 2;
  for (const Text::Mark& mark : text.marks) {
    const std::int64_t at = base + static_cast<std::int64_t>(mark.at);
    if (mark.kind == Text::Mark::kSection) {
      partSection_ = static_cast<int>(mark.id);
      Span& span = parts_.sections[partSection_];
      if (span.begin < 0)
        span.begin =
            at - static_cast<std::int64_t>(SectionBeginMarker(partSection_).size()) - kLineEnd;
    } else if (mark.kind == Text::Mark::kSectionEnd && partSection_ != kSectionNone) {
      parts_.sections[partSection_].end =
          at + static_cast<std::int64_t>(SectionEndMarker(partSection_).size()) + kLineEnd;
      partSection_ = kSectionNone;
    }
  }
}

void VctWriter::MoveLayout(std::int64_t by) {
  for (HubSectionStart& start : layout_.lineSections) start.offset += by;
  for (HubFeatureRun& run : layout_.runs) run.offset += by;
  for (auto& [name, table] : layout_.tables) {
    for (std::int64_t& offset : table.blocks) offset += by;
    for (HubRowMark& mark : table.marks) mark.offset += by;
  }
}

void VctWriter::RowText(std::string_view value) {
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kRowText);
    c.begin = b->bytes.size(), c.count = value.size();
    b->bytes.Write(value);
    return;
  }
  formatter_->RowText(value);
}

void VctWriter::RowReal(double value) {
  if (Batch* b = Recording()) {
    b->Add(Op::kRowReal).v[0] = value;
    return;
  }
  formatter_->RowReal(value);
}

void VctWriter::RowInteger(long long value) {
  if (Batch* b = Recording()) {
    b->Add(Op::kRowInteger).id = value;
    return;
  }
  formatter_->RowInteger(value);
}

void VctWriter::RowValues(std::string_view values, char separator) {
  // Without quotes and line breaks, without an empty last value (which the split drops) and
  // with the same separator, splitting and writing each value gives back the text itself.
  if (separator == separator_ && !values.empty() && values.back() != separator &&
      values.find('"') == std::string_view::npos && values.find('\r') == std::string_view::npos &&
      values.find('\n') == std::string_view::npos) {
    if (Batch* b = Recording()) {
      Command& c = b->Add(Op::kRowRaw);
      c.begin = b->bytes.size(), c.count = values.size();
      b->bytes.Write(values);
      return;
    }
    formatter_->RowRaw(values);
    return;
  }
  AttributeValues split(values, separator);
  std::string_view value;
  while (split.Next(value)) RowText(value);
}

void VctWriter::EndRow() {
  if (Batch* b = Recording()) {
    b->Add(Op::kRowEnd);
    return;
  }
  formatter_->RowEnd();
  if (formatter_->rows->size() >= kFlushBytes) FlushText();
}

void VctWriter::WriteRow(const LayerEntry& layer, long id, RecordView record) {
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kRow);
    c.layer = &layer, c.id = id;
    // Kept at an offset a double may be read from.
    const std::size_t pad = (8 - b->bytes.size() % 8) % 8, size = layer.layout.size;
    char* p = b->bytes.Room(pad + size);
    std::memset(p, 0, pad);
    if (record.data() != nullptr)
      std::memcpy(p + pad, record.data(), size);
    else
      std::memset(p + pad, 0, size);
    c.begin = b->bytes.size() + pad, c.count = size;
    b->bytes.used += pad + size;
    return;
  }
  formatter_->Row(layer, id, record);
  if (formatter_->rows->size() >= kFlushBytes) FlushText();
}

void VctWriter::WriteRowText(long id, std::string_view values) {
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kRowLine);
    c.id = id;
    c.begin = b->bytes.size(), c.count = values.size();
    b->bytes.Write(values);
    return;
  }
  formatter_->RowBegin(id);
  formatter_->RowLine(values);
  formatter_->RowEnd();
  if (formatter_->rows->size() >= kFlushBytes) FlushText();
}

void VctWriter::SetFixedColumns(std::span<const FixedColumn> columns) {
  // Rows recorded earlier keep the set they were given: a new one is added, never changed.
  auto same = [&](const std::vector<FixedColumn>& set) {
    return std::equal(set.begin(), set.end(), columns.begin(), columns.end(),
                      [](const FixedColumn& a, const FixedColumn& b) {
                        return a.offset == b.offset && a.width == b.width;
                      });
  };
  if (columns_ == nullptr || !same(*columns_))
    columns_ = &fixedColumns_.emplace_back(columns.begin(), columns.end());
}

void VctWriter::WriteFixedRow(long id, std::string_view row) {
  if (columns_ == nullptr) [[unlikely]]
    SetFixedColumns({});
  const std::vector<FixedColumn>& columns = *columns_;
  if (Batch* b = Recording()) {
    Command& c = b->Add(Op::kFixedRow);
    c.id = id, c.columns = &columns;
    b->fixedValues += columns.size();
    c.begin = b->bytes.size(), c.count = row.size();
    b->bytes.Write(row);
    return;
  }
  formatter_->FixedRow(id, columns, row);
  if (formatter_->rows->size() >= kFlushBytes) FlushText();
}

void VctWriter::Finish(const VctHeader& head) {
  DrainBatches();
  pool_.reset();
  FlushText();
  rows_.Line(marker::kAttributeEnd);
  rows_.Close();
  const std::string target = out_.path();
  std::int64_t rowsAt = out_.Tell();
  out_.file().AppendFrom(work_.File(kRowsFile));
  std::int64_t fileEnd = out_.Tell();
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
  parts_.headEnd = headEnd_ + moved;
  for (Span& span : parts_.sections) {
    if (span.begin >= 0) span.begin += moved;
    if (span.end >= 0) span.end += moved;
  }
  if (attributeLine_ >= 0) parts_.attributes = {rowsAt + attributeLine_ + moved, fileEnd + moved};
  if (layoutKnown_) {
    for (auto& [name, table] : layout_.tables) {
      for (std::int64_t& offset : table.blocks) offset += rowsAt;
      for (HubRowMark& mark : table.marks) mark.offset += rowsAt;
    }
    MoveLayout(moved);
    layout_.lineSections.shrink_to_fit();
    if (!layout_.runsKnown) layout_.runs = {};
    layout_.runs.shrink_to_fit();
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
    fresh.AppendFrom(body, headEnd_);
    fresh.Close();
  } catch (...) {
    RemoveFile(body);
    throw;
  }
  RemoveFile(body);
}

}  // namespace vecconv
